// The main window's device choice against the private sound server, seen
// through the window's public controls: the held average right after a pick
// of a source that starts as a device does, and a pick while the sound
// server does not answer (stopped with SIGSTOP, let go on with SIGCONT).
// Its own process: the capture library's connection state outlives a test.
#include "WindowTestSupport.h"

#include "AutoSizeLabel.h"
#include "measure/core/AverageFFT.h"

#include <QComboBox>
#include <QElapsedTimer>
#include <QPushButton>

#include <gtest/gtest.h>

#include <cmath>
#include <future>
#include <memory>

namespace sig = hg::signals;

namespace {

const QString kIn1 = QStringLiteral("Hushgauge Test Input 1");
const QString kIn2 = QStringLiteral("Hushgauge Test Input 2");

class PickTest : public hg::test::MainWindowFixture {
protected:
    void SetUp() override
    {
        ASSERT_FALSE(sig::pulse_dir().empty()) << "run under scripts/with-servers";
        sig::drain_fifo(1);
        sig::drain_fifo(2);
    }
    void TearDown() override
    {
        // However the test ended, the server goes on for the tests after it.
        EXPECT_TRUE(sig::continue_server());
        form.reset();
        sig::drain_fifo(1);
        sig::drain_fifo(2);
    }

    // Picks `name` in Input `input`'s list, as the user does; returns how
    // long the pick took, in seconds.
    double Pick(int input, const QString &name)
    {
        QComboBox *box = input == 1 ? form->ComboBoxAudioDevice1 : form->ComboBoxAudioDevice2;
        const int index = box->findText(name);
        EXPECT_GE(index, 0) << name.toStdString();
        QElapsedTimer t;
        t.start();
        hg::test::PickEntry(box, index);
        return t.elapsed() / 1000.0;
    }

    sig::ContinueServerOnExit continueOnExit;
};

TEST_F(PickTest, TheHeldAverageRightAfterAPickIsTheSteadyOneWithoutAReset)
{
    // 5 % of full scale centred on bin 85 of 4096 points: the spectrum's
    // mean is 2 x 0.05 / 2048 (-86.2 dB).
    const double amplitude = 0.05;
    const double steady = 2 * amplitude / 2048;
    sig::DeviceLikeFeeder source(1, sig::sine_signal(sig::bin_frequency(85, 4096), amplitude));
    ASSERT_TRUE(source.ok());
    ShowWindow();
    if (HasFatalFailure())
        return;
    // The source runs as a device that nobody captures from yet.
    ASSERT_TRUE(hg::test::ProcessUntil([&] { return source.settled(); }, 5000));
    Pick(1, kIn1);
    ASSERT_TRUE(errors.isEmpty()) << errors.join('\n').toStdString();
    ASSERT_NE(form->RecordingChannel1, 0u);
    // A second of the window's 20 ms ticks; no Reset.
    hg::test::ProcessFor(1000);
    double latest = 0;
    hg::CalculateAverageFFT(form->RecordingChannel1, latest);
    const auto dB = [](double v) { return 20 * std::log10(v); };
    EXPECT_NEAR(dB(latest), dB(steady), 0.1) << "the spectrum mean of the sine";
    EXPECT_NEAR(dB(form->AverageLevel1), dB(latest), 0.1)
        << "held " << form->AverageLevel1 << ", steady " << latest << "; " << form->LabelPeak1->text().toStdString();
    EXPECT_TRUE(form->LabelPeak1->text().endsWith(QStringLiteral("| Avg: -86.2 dB")))
        << form->LabelPeak1->text().toStdString();
}

TEST_F(PickTest, APickWhileTheServerDoesNotAnswerShowsTheBoxInTimeAndTheNextPickCaptures)
{
    ShowWindow();
    if (HasFatalFailure())
        return;
    Pick(1, kIn1);
    Pick(2, kIn2);
    ASSERT_TRUE(errors.isEmpty()) << errors.join('\n').toStdString();

    ASSERT_TRUE(sig::stop_server());
    // Each input picks again; each pick ends with the box of its failed step.
    for (int input : {1, 2}) {
        const QString name = input == 1 ? kIn1 : kIn2;
        const double seconds = Pick(input, name);
        EXPECT_LT(seconds, 2.0) << "Input " << input;
        ASSERT_EQ(errors.size(), 1) << "Input " << input << ": " << errors.join('\n').toStdString();
        const QString code = QStringLiteral("\r\nBASS error code: %1").arg(BASS_ERROR_TIMEOUT);
        EXPECT_TRUE(errors[0] == QStringLiteral("Error while initializing input device: ") + name + code ||
                    errors[0] == QStringLiteral("Error while starting input device: ") + name + code)
            << errors[0].toStdString();
        errors.clear();
    }
    // The readouts tick on.
    for (TAutoSizeLabel *label : {form->LabelPeak1, form->LabelPeak2}) {
        label->setText(QStringLiteral("ticking?"));
        EXPECT_TRUE(hg::test::ProcessUntil([&] { return label->text().startsWith(QStringLiteral("Peak: ")); }, 1000));
    }

    // Once the server answers again, the next pick captures.
    ASSERT_TRUE(sig::continue_server());
    Pick(1, kIn1);
    ASSERT_TRUE(errors.isEmpty()) << errors.join('\n').toStdString();
    EXPECT_EQ(BASS_ChannelIsActive(form->RecordingChannel1), BASS_ACTIVE_PLAYING);
    ASSERT_TRUE(Feed(1, sig::sine(1000.0, 0.5, 48000)));
    EXPECT_TRUE(hg::test::ProcessUntil(
        [&] { return form->LabelPeak1->text().startsWith(QStringLiteral("Peak: 50.0000% / -6.0 dB")); }, 5000))
        << form->LabelPeak1->text().toStdString();
}

} // namespace
