// The main window when a source it captures from goes away: the error box
// for each lost capture, the arrows, and picking the source again once it is
// back. Its own process, because the capture library lists the devices once
// per process: the test's own sources must exist before the first window.
#include "WindowTestSupport.h"

#include "AutoSizeLabel.h"
#include "spectrum/Spectrum3D.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QElapsedTimer>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

#include <gtest/gtest.h>

#include <future>
#include <memory>

namespace sig = hg::signals;

namespace {

// Null sinks whose monitors the tests capture from and remove again.
struct Sink {
    const char *name;
    const char *description;
    int module = -1;

    bool Load()
    {
        module = sig::load_module(std::string("module-null-sink sink_name=") + name +
                                  " sink_properties=device.description=" + description);
        return module >= 0;
    }
    bool Unload()
    {
        const bool done = module >= 0 && sig::unload_module(module);
        module = -1;
        return done;
    }
    QString Entry() const { return QStringLiteral("Monitor of ") + QString::fromLatin1(description); }
};

Sink sinkA{"hg_lost_a", "LostA"};
Sink sinkB{"hg_lost_b", "LostB"};

QString LostText(const QString &entry)
{
    return QStringLiteral("Error while capturing from input device: ") + entry +
           QStringLiteral("\r\nBASS error code: %1").arg(BASS_ERROR_LOST);
}

class LostCaptureTest : public hg::test::MainWindowFixture {
protected:
    static void SetUpTestSuite()
    {
        if (sig::pulse_dir().empty())
            return;
        sinkA.Load();
        sinkB.Load();
    }
    static void TearDownTestSuite()
    {
        sinkA.Unload();
        sinkB.Unload();
    }

    void SetUp() override
    {
        ASSERT_FALSE(sig::pulse_dir().empty()) << "run under scripts/with-servers";
        // An earlier test that failed half-way may have left one removed.
        for (Sink *sink : {&sinkA, &sinkB}) {
            if (sink->module < 0) {
                ASSERT_TRUE(sink->Load()) << sink->name;
            }
        }
        sig::drain_fifo(2);
        ShowWindow();
    }

    bool Active(HRECORD channel) const { return BASS_ChannelIsActive(channel) == BASS_ACTIVE_PLAYING; }

    // The loss must be told within a second; the deadline leaves room for
    // the slow sanitizer builds.
    static constexpr int kReportDeadlineMs = 3000;
};

TEST_F(LostCaptureTest, ARemovedSourceIsToldOnceAndCapturesAgainWhenPickedOnceBack)
{
    Pick(1, sinkA.Entry());
    Pick(2, QStringLiteral("Hushgauge Test Input 2"));
    ASSERT_TRUE(errors.isEmpty()) << errors.join('\n').toStdString();
    const HRECORD channel1 = form->RecordingChannel1;
    const HRECORD channel2 = form->RecordingChannel2;
    ASSERT_TRUE(Active(channel1));
    ASSERT_TRUE(Active(channel2));
    ASSERT_TRUE(Feed(2, sig::sine(1000.0, 0.05, 48000)));
    ASSERT_TRUE(hg::test::ProcessUntil(
        [&] { return form->LabelPeak2->text().startsWith(QStringLiteral("Peak: 5.0000%")); }, 5000));

    ASSERT_TRUE(sinkA.Unload());
    ASSERT_TRUE(hg::test::ProcessUntil([&] { return !errors.isEmpty(); }, kReportDeadlineMs));
    EXPECT_EQ(errors[0], LostText(sinkA.Entry()));
    // Once: the ticks go on, the box does not come again.
    hg::test::ProcessFor(500);
    EXPECT_EQ(errors.size(), 1) << errors.join('\n').toStdString();

    // Reset: the lost input reads "-inf dB", which must not make it the
    // better one while Input 2 captures.
    form->ButtonReset1->click();
    hg::test::ProcessFor(100);
    EXPECT_TRUE(form->LabelPeak1->text().startsWith(QStringLiteral("Peak: 0.0000% / -inf dB")));
    EXPECT_FALSE(form->LabelLeftBetter->isHidden());
    EXPECT_FALSE(form->LabelRightBetter->isHidden()) << "only the arrow of the input without a capture shows";
    // The other input and both displays go on as they were.
    EXPECT_EQ(form->RecordingChannel2, channel2);
    EXPECT_TRUE(Active(channel2));
    EXPECT_EQ(form->Spectrum3D1->Channel.load(), channel1);
    EXPECT_EQ(form->Spectrum3D2->Channel.load(), channel2);
    ASSERT_TRUE(Feed(2, sig::sine(1000.0, 0.25, 48000)));
    EXPECT_TRUE(hg::test::ProcessUntil(
        [&] { return form->LabelPeak2->text().startsWith(QStringLiteral("Peak: 25.0000%")); }, 5000))
        << form->LabelPeak2->text().toStdString();

    // Back: the same entry captures again, and a second loss is told again.
    ASSERT_TRUE(sinkA.Load());
    Pick(1, sinkA.Entry());
    EXPECT_EQ(errors.size(), 1) << errors.join('\n').toStdString();
    EXPECT_TRUE(Active(form->RecordingChannel1));
    EXPECT_EQ(form->Spectrum3D1->Channel.load(), form->RecordingChannel1);
    ASSERT_TRUE(sinkA.Unload());
    ASSERT_TRUE(hg::test::ProcessUntil([&] { return errors.size() == 2; }, kReportDeadlineMs));
    EXPECT_EQ(errors[1], LostText(sinkA.Entry()));
    ASSERT_TRUE(sinkA.Load());
    hg::test::ProcessFor(300);
    EXPECT_EQ(errors.size(), 2) << errors.join('\n').toStdString();
    EXPECT_TRUE(Active(channel2));
}

TEST_F(LostCaptureTest, ASecondLossWhileTheFirstBoxIsOpenGetsItsOwnBox)
{
    form->ShowError = nullptr; // the real boxes
    Pick(1, sinkA.Entry());
    Pick(2, sinkB.Entry());
    ASSERT_TRUE(Active(form->RecordingChannel1));
    ASSERT_TRUE(Active(form->RecordingChannel2));

    QList<hg::test::SeenBox> boxes;
    QElapsedTimer sinceFirst;
    bool unloadedB = false;
    bool closedAll = false;
    QTimer poll;
    hg::test::OnModalBox(poll, [&](QMessageBox *box) {
        if (!box->property("hgSeen").toBool()) {
            box->setProperty("hgSeen", true);
            boxes << hg::test::Describe(box);
            if (boxes.size() == 1) {
                // Input 2's source goes while Input 1's box is open; this
                // box stays open until that one has come and gone (or
                // until it is clear that it does not come).
                unloadedB = sinkB.Unload();
                sinceFirst.start();
                return;
            }
        } else if (boxes.size() < 2 && sinceFirst.elapsed() < 5000) {
            return;
        }
        QAbstractButton *cancel = box->button(QMessageBox::Cancel);
        ASSERT_NE(cancel, nullptr);
        cancel->click();
        if (QApplication::activeModalWidget() == nullptr)
            closedAll = true;
    });
    poll.start();
    ASSERT_TRUE(sinkA.Unload());
    EXPECT_TRUE(hg::test::ProcessUntil([&] { return closedAll; }, 10000));
    EXPECT_TRUE(unloadedB);
    // No box comes again.
    hg::test::ProcessFor(500);
    poll.stop();
    ASSERT_EQ(boxes.size(), 2);
    EXPECT_EQ(boxes[0].text, LostText(sinkA.Entry()));
    EXPECT_EQ(boxes[1].text, LostText(sinkB.Entry()));
    for (const hg::test::SeenBox &s : boxes) {
        EXPECT_EQ(s.title, QStringLiteral("Error"));
        EXPECT_EQ(s.icon, QMessageBox::Critical);
        EXPECT_TRUE(s.modal);
        EXPECT_EQ(s.buttons.size(), 1);
    }
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);

    // The window goes on: a pick works and the timer ticks.
    ASSERT_TRUE(sinkA.Load());
    ASSERT_TRUE(sinkB.Load());
    form->ShowError = [this](const QString &text) { errors << text; };
    Pick(1, QStringLiteral("Hushgauge Test Input 2"));
    EXPECT_TRUE(errors.isEmpty()) << errors.join('\n').toStdString();
    EXPECT_TRUE(Active(form->RecordingChannel1));
    form->LabelPeak1->setText(QStringLiteral("ticking?"));
    EXPECT_TRUE(
        hg::test::ProcessUntil([&] { return form->LabelPeak1->text().startsWith(QStringLiteral("Peak: ")); }, 2000));
}

} // namespace
