// The main window when the sound server changes under it: a source that goes
// away after the device listing, and the server dying during a capture. Its
// own process, because the capture library lists the devices once per
// process and because the server is killed (and started again at the end).
#include "WindowTestSupport.h"

#include "AutoSizeLabel.h"

#include <QComboBox>

#include <gtest/gtest.h>

#include <cstdio>
#include <future>
#include <memory>

namespace sig = hg::signals;

namespace {

using hg::test::FeedWhileRunning;
using hg::test::PickEntry;

TEST(MainWindowServer, ASourceThatVanishedAfterTheListingGivesTheInitialisationError)
{
    ASSERT_FALSE(sig::pulse_dir().empty()) << "run under scripts/with-servers";
    const int module =
        sig::load_module("module-null-sink sink_name=hg_vanish sink_properties=device.description=Vanishing");
    ASSERT_GE(module, 0);
    auto form = std::make_unique<TFormMain>(); // the first listing of this process
    QStringList errors;
    form->ShowError = [&](const QString &text) { errors << text; };
    const int index = form->ComboBoxAudioDevice1->findText(QStringLiteral("Monitor of Vanishing"));
    ASSERT_TRUE(sig::unload_module(module));
    ASSERT_GE(index, 0);
    EXPECT_EQ(form->ComboBoxAudioDevice2->findText(QStringLiteral("Monitor of Vanishing")), index);

    PickEntry(form->ComboBoxAudioDevice1, index);
    ASSERT_NO_FATAL_FAILURE(
        hg::test::ExpectInitRefused(errors, *form, 1, QStringLiteral("Monitor of Vanishing"), BASS_ERROR_DEVICE));
    // The entry stays in the lists (they are not refreshed) and the other
    // sources still work.
    EXPECT_EQ(form->ComboBoxAudioDevice1->itemText(index), QStringLiteral("Monitor of Vanishing"));
    PickEntry(form->ComboBoxAudioDevice1,
              form->ComboBoxAudioDevice1->findText(QStringLiteral("Hushgauge Test Input 1")));
    EXPECT_EQ(errors.size(), 1);
    EXPECT_EQ(BASS_ChannelIsActive(form->RecordingChannel1), BASS_ACTIVE_PLAYING);
}

TEST(MainWindowServer, KillingTheServerMidCaptureLeavesTheWindowRunningWithHeldValues)
{
    ASSERT_FALSE(sig::pulse_dir().empty()) << "run under scripts/with-servers";
    auto form = std::make_unique<TFormMain>();
    QStringList errors;
    form->ShowError = [&](const QString &text) { errors << text; };
    form->show();
    PickEntry(form->ComboBoxAudioDevice1,
              form->ComboBoxAudioDevice1->findText(QStringLiteral("Hushgauge Test Input 1")));
    PickEntry(form->ComboBoxAudioDevice2,
              form->ComboBoxAudioDevice2->findText(QStringLiteral("Hushgauge Test Input 2")));
    ASSERT_TRUE(errors.isEmpty()) << errors.join('\n').toStdString();
    ASSERT_TRUE(FeedWhileRunning(1, sig::sine(1000.0, 0.5, 48000)));
    ASSERT_TRUE(FeedWhileRunning(2, sig::sine(1000.0, 0.05, 48000)));
    ASSERT_TRUE(hg::test::ProcessUntil(
        [&] {
            return form->LabelPeak1->text().startsWith(QStringLiteral("Peak: 50.0000%")) &&
                   form->LabelPeak2->text().startsWith(QStringLiteral("Peak: 5.0000%"));
        },
        5000));
    hg::test::ProcessFor(100);
    const QString held1 = form->LabelPeak1->text();
    const QString held2 = form->LabelPeak2->text();

    ASSERT_TRUE(sig::kill_server());
    EXPECT_TRUE(hg::test::ProcessUntil(
        [&] {
            return BASS_ChannelIsActive(form->RecordingChannel1) == BASS_ACTIVE_STOPPED &&
                   BASS_ChannelIsActive(form->RecordingChannel2) == BASS_ACTIVE_STOPPED;
        },
        5000));
    // Each lost capture is told once, Input 1's first.
    EXPECT_TRUE(hg::test::ProcessUntil([&] { return errors.size() == 2; }, 3000)) << errors.join('\n').toStdString();
    const QString lost = QStringLiteral("Error while capturing from input device: %1\r\nBASS error code: %2");
    EXPECT_EQ(errors.value(0), lost.arg(QStringLiteral("Hushgauge Test Input 1")).arg(BASS_ERROR_LOST));
    EXPECT_EQ(errors.value(1), lost.arg(QStringLiteral("Hushgauge Test Input 2")).arg(BASS_ERROR_LOST));
    // The window goes on: the timer still ticks, the held values stay.
    form->LabelPeak1->setText(QStringLiteral("ticking?"));
    EXPECT_TRUE(hg::test::ProcessUntil([&] { return form->LabelPeak1->text() == held1; }, 2000));
    hg::test::ProcessFor(200);
    EXPECT_EQ(form->LabelPeak1->text(), held1);
    EXPECT_EQ(form->LabelPeak2->text(), held2);
    EXPECT_TRUE(form->LabelLeftBetter->isHidden());
    EXPECT_FALSE(form->LabelRightBetter->isHidden());
    EXPECT_TRUE(form->isVisible());
    // A new choice now fails with a box instead of anything worse.
    PickEntry(form->ComboBoxAudioDevice1, 0);
    EXPECT_EQ(errors.size(), 3) << errors.join('\n').toStdString();
    EXPECT_TRUE(errors.value(2).startsWith(QStringLiteral("Error while initializing input device: ")))
        << errors.join('\n').toStdString();
    form.reset(); // BASS_Free with the server gone

    // A killed server leaves its pipe sources' fifos behind, and a new one
    // refuses to make them again; they go first.
    std::remove(sig::fifo_path(1).c_str());
    std::remove(sig::fifo_path(2).c_str());
    EXPECT_TRUE(sig::start_server());
}

} // namespace
