// End-to-end tests of the main window's capture and readout against the
// private sound server: known signals into the pipe sources, the device
// choice through the lists, and the readout, arrows and error boxes read
// back from the real widgets.
#include "WindowTestSupport.h"

#include "AutoSizeLabel.h"
#include "spectrum/Spectrum3D.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QComboBox>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <QWheelEvent>
#include <QWindow>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <future>
#include <memory>
#include <random>

namespace sig = hg::signals;

namespace {

// One second of a 1 kHz sine: at 48 kHz every 12th sample is a crest, so
// the peak is the amplitude itself.
std::vector<float> Sine(double amplitude)
{
    return sig::sine(1000.0, amplitude, 48000);
}

// The same sine fed as a device delivers it, without a break, and its
// amplitude changed as the test goes on (0: silence). Every period of it is
// the same 48 frames, frame 12 the crest.
class LiveSine {
public:
    LiveSine(int input, float amplitude)
        : amplitude_(std::make_shared<std::atomic<float>>(amplitude)),
          feeder_(input, [a = amplitude_](std::uint64_t frame) { return a->load() * Period()[frame % 48]; })
    {
    }
    bool ok() const { return feeder_.ok(); }
    // From the next frame the feeder writes on.
    void Play(float amplitude) { amplitude_->store(amplitude); }

private:
    static const std::array<float, 48> &Period()
    {
        static const std::array<float, 48> period = [] {
            std::array<float, 48> p{};
            for (std::size_t i = 0; i < p.size(); ++i)
                p[i] = static_cast<float>(std::sin(2 * M_PI * static_cast<double>(i) / 48));
            return p;
        }();
        return period;
    }

    std::shared_ptr<std::atomic<float>> amplitude_;
    sig::DeviceLikeFeeder feeder_;
};

class CaptureTest : public hg::test::MainWindowFixture {
protected:
    void SetUp() override { ShowWindowOnEmptyPipes(); }

    int IndexOf(const QString &name) const { return form->ComboBoxAudioDevice1->findText(name); }

    bool WaitForText(TAutoSizeLabel *label, const QString &prefix, int ms = 5000)
    {
        return hg::test::ProcessUntil([&] { return label->text().startsWith(prefix); }, ms);
    }

    // The held average in dB from a readout text ("... | Avg: -63.2 dB").
    static double AvgDb(const QString &text)
    {
        const int at = text.indexOf(QStringLiteral("Avg: "));
        return text.mid(at + 5).chopped(3).toDouble();
    }

    // Whether the latest `spectra` x 4096 frames of `channel` (1: the frames
    // of its newest spectrum) are all of the 1 kHz sine of `amplitude` (0:
    // silence), unbroken: the first period (48 frames) reaches the amplitude
    // and no more, and every later frame repeats the one a period before
    // it, so that no zeros, no step and no jump of the phase lie in between.
    static bool NewestSpectrumIs(HRECORD channel, float amplitude, std::size_t spectra = 1)
    {
        constexpr std::size_t kPeriod = 48;
        const std::size_t frames = 4096 * spectra;
        std::vector<float> latest(frames * 2);
        const DWORD bytes = static_cast<DWORD>(latest.size() * sizeof(float));
        if (BASS_ChannelGetData(channel, latest.data(), bytes) != bytes)
            return false;
        float crest = 0;
        for (std::size_t i = 0; i < kPeriod; ++i)
            crest = std::max(crest, std::fabs(latest[2 * i]));
        if (std::fabs(crest - amplitude) > 0.001f * amplitude)
            return false;
        for (std::size_t i = kPeriod; i < frames; ++i) {
            if (std::fabs(latest[2 * i] - latest[2 * (i - kPeriod)]) > 0.001f * amplitude)
                return false;
        }
        return true;
    }

    // Plays silence on `feed` until the newest spectrum of `channel`, which
    // captures from it, is silent: nothing of the feeder's sound waits in
    // the source any more (a clocked source holds some of it beyond its
    // fifo, which the next capture, also the next case's, would get first).
    bool Silence(LiveSine &feed, HRECORD channel)
    {
        feed.Play(0.0f);
        return hg::test::ProcessUntil([&] { return NewestSpectrumIs(channel, 0.0f); }, 10000);
    }

    // Whether Input `input` captures and its display shows that capture.
    ::testing::AssertionResult Captures(int input) const
    {
        const HRECORD channel = input == 1 ? form->RecordingChannel1 : form->RecordingChannel2;
        const hg::TSpectrum3D *display = input == 1 ? form->Spectrum3D1 : form->Spectrum3D2;
        if (BASS_ChannelIsActive(channel) != BASS_ACTIVE_PLAYING)
            return ::testing::AssertionFailure() << "Input " << input << "'s channel " << channel << " is inactive";
        if (display->Channel.load() != channel)
            return ::testing::AssertionFailure() << "Input " << input << "'s display shows channel "
                                                 << display->Channel.load() << ", not " << channel;
        return ::testing::AssertionSuccess();
    }
};

TEST_F(CaptureTest, ReadoutOfTwoSinesPointsToTheQuieterAndResets)
{
    const QString in1 = QStringLiteral("Hushgauge Test Input 1");
    const QString in2 = QStringLiteral("Hushgauge Test Input 2");
    Pick(1, IndexOf(in1));
    Pick(2, IndexOf(in2));
    ASSERT_TRUE(errors.isEmpty()) << errors.join('\n').toStdString();
    ASSERT_NE(form->RecordingChannel1, 0u);
    ASSERT_NE(form->RecordingChannel2, 0u);
    EXPECT_EQ(form->LastRecordDevice1, IndexOf(in1));
    EXPECT_EQ(form->LastRecordDevice2, IndexOf(in2));

    // A sine of 0.5 on Input 1 and of 0.05 on Input 2, fed without a
    // break, until both readouts show their peaks.
    LiveSine feed1(1, 0.5f);
    LiveSine feed2(2, 0.05f);
    ASSERT_TRUE(feed1.ok());
    ASSERT_TRUE(feed2.ok());
    const auto waitForPeaks = [&] {
        ASSERT_TRUE(WaitForText(form->LabelPeak1, QStringLiteral("Peak: 50.0000% / -6.0 dB | Avg: ")))
            << form->LabelPeak1->text().toStdString();
        ASSERT_TRUE(WaitForText(form->LabelPeak2, QStringLiteral("Peak: 5.0000% / -26.0 dB | Avg: ")))
            << form->LabelPeak2->text().toStdString();
    };
    waitForPeaks();
    if (HasFatalFailure())
        return;
    // The same sine at a tenth of the amplitude: a spectrum a tenth as high.
    // A tick that reads a capture's first blocks sees zeros (or, on a
    // clocked source, the silence before the feeder's first block) in front
    // of them and raises the held average with the spread of that step;
    // Reset forgets it once the newest spectrum of each capture is of sine
    // alone (a peak shows after the first block, which under a sanitizer can
    // be long before the rest), and the sine goes on unbroken after it.
    // A clocked source can also drop one of its periods, a jump of the
    // sine's phase: most often while a capture starts (seen up to 0.15 s
    // in), so Reset waits until each capture has run unbroken for four
    // spectra (0.34 s); and now and then later, when the virtual machine
    // wakes the server late. The averages count only when all that each
    // capture got since its Reset was the sine unbroken, which is checked
    // on the captured frames themselves; else they are taken again (the
    // jump is the server's, not the readout's).
    const auto held = [](HRECORD h) { return BASS_ChannelGetData(h, nullptr, BASS_DATA_AVAILABLE) / 8; };
    const auto unbrokenSince = [&](HRECORD h, float amplitude, DWORD heldBefore) {
        const DWORD now = held(h);
        if (now >= 16 * 4096) // the ring is full: what came since is unknown
            return false;
        const std::size_t frames = now - heldBefore + 4096; // and the spectrum read first
        return NewestSpectrumIs(h, amplitude, (frames + 4095) / 4096);
    };
    double avg1 = 0, avg2 = 0;
    bool unbroken = false;
    for (int take = 0; take < 3 && !unbroken; ++take) {
        ASSERT_TRUE(hg::test::ProcessUntil(
            [&] {
                return NewestSpectrumIs(form->RecordingChannel1, 0.5f, 4) &&
                       NewestSpectrumIs(form->RecordingChannel2, 0.05f, 4);
            },
            10000));
        const DWORD before1 = held(form->RecordingChannel1);
        const DWORD before2 = held(form->RecordingChannel2);
        form->ButtonReset1->click();
        form->ButtonReset2->click();
        // The peaks shown are those of a tick after the Reset.
        form->LabelPeak1->setText(QString());
        form->LabelPeak2->setText(QString());
        waitForPeaks();
        if (HasFatalFailure())
            return;
        hg::test::ProcessFor(100);
        avg1 = AvgDb(form->LabelPeak1->text());
        avg2 = AvgDb(form->LabelPeak2->text());
        unbroken = unbrokenSince(form->RecordingChannel1, 0.5f, before1) &&
                   unbrokenSince(form->RecordingChannel2, 0.05f, before2);
    }
    ASSERT_TRUE(unbroken) << "the server broke the sine on every take";
    EXPECT_NEAR(avg1 - avg2, 20.0, 0.15) << form->LabelPeak1->text().toStdString() << " / "
                                         << form->LabelPeak2->text().toStdString();
    EXPECT_LT(avg1, -6.0);
    EXPECT_TRUE(form->LabelLeftBetter->isHidden());
    EXPECT_FALSE(form->LabelRightBetter->isHidden());
    // The readouts stand at the inner edges of their halves.
    EXPECT_EQ(form->LabelPeak1->x() + form->LabelPeak1->width(), 530);
    EXPECT_EQ(form->LabelPeak2->x(), 16);

    // Input 1 falls silent, and a Reset of it: its peak is gone until its
    // next block of sound, so Input 1 is the quieter one now.
    // A late block of the sine (what the fifo still held, or a server slow
    // under a sanitizer) can still raise the peak just after a Reset; Reset
    // again until the peak stays at zero for a while, so that the whole sine
    // has been captured.
    feed1.Play(0.0f);
    ASSERT_TRUE(hg::test::ProcessUntil(
        [&] {
            form->ButtonReset1->click();
            if (!WaitForText(form->LabelPeak1, QStringLiteral("Peak: 0.0000% / -inf dB | Avg: "), 100))
                return false;
            hg::test::ProcessFor(300);
            return form->LabelPeak1->text().startsWith(QStringLiteral("Peak: 0.0000% / -inf dB"));
        },
        20000))
        << form->LabelPeak1->text().toStdString();
    hg::test::ProcessFor(60);
    EXPECT_TRUE(form->LabelPeak1->text().startsWith(QStringLiteral("Peak: 0.0000% / -inf dB")));
    EXPECT_FALSE(form->LabelLeftBetter->isHidden());
    EXPECT_TRUE(form->LabelRightBetter->isHidden());
    feed1.Play(0.25f);
    ASSERT_TRUE(WaitForText(form->LabelPeak1, QStringLiteral("Peak: 25.0000% / -12.0 dB | Avg: ")))
        << form->LabelPeak1->text().toStdString();
    EXPECT_TRUE(form->LabelLeftBetter->isHidden());
    EXPECT_FALSE(form->LabelRightBetter->isHidden());
    EXPECT_TRUE(Silence(feed1, form->RecordingChannel1));
    EXPECT_TRUE(Silence(feed2, form->RecordingChannel2));
}

TEST_F(CaptureTest, ASilentSourceStaysAtMinusInfinity)
{
    Pick(2, IndexOf(QStringLiteral("Hushgauge Test Input 2")));
    ASSERT_TRUE(errors.isEmpty());
    ASSERT_TRUE(Feed(2, sig::silence(48000)));
    hg::test::ProcessFor(200);
    EXPECT_EQ(form->LabelPeak2->text(), QStringLiteral("Peak: 0.0000% / -inf dB | Avg: -inf dB"));
    EXPECT_EQ(BASS_ChannelIsActive(form->RecordingChannel2), BASS_ACTIVE_PLAYING);
}

TEST_F(CaptureTest, PickingTheSameEntryAgainStartsAFreshCapture)
{
    const int in1 = IndexOf(QStringLiteral("Hushgauge Test Input 1"));
    Pick(1, in1);
    const HRECORD first = form->RecordingChannel1;
    LiveSine feed(1, 0.5f);
    ASSERT_TRUE(feed.ok());
    ASSERT_TRUE(WaitForText(form->LabelPeak1, QStringLiteral("Peak: 50.0000%")));
    // The sine stops, and all of it reaches the first capture.
    ASSERT_TRUE(Silence(feed, first));
    Pick(1, in1);
    ASSERT_TRUE(errors.isEmpty()) << errors.join('\n').toStdString();
    EXPECT_NE(form->RecordingChannel1, first);
    EXPECT_NE(form->RecordingChannel1, 0u);
    EXPECT_EQ(BASS_ChannelIsActive(first), BASS_ACTIVE_STOPPED);
    EXPECT_EQ(form->PeakLevel1.load(), 0.0f);
    EXPECT_EQ(form->AverageLevel1, 0.0);
    // The new capture's peak is the new sine's alone.
    feed.Play(0.125f);
    ASSERT_TRUE(WaitForText(form->LabelPeak1, QStringLiteral("Peak: 12.5000% / -18.1 dB")))
        << form->LabelPeak1->text().toStdString();
    EXPECT_TRUE(Silence(feed, form->RecordingChannel1));
}

TEST_F(CaptureTest, TheSourceOfTheOtherInputGivesTheInitialisationErrorAndInput1GoesOn)
{
    const QString in1 = QStringLiteral("Hushgauge Test Input 1");
    Pick(1, IndexOf(in1));
    const HRECORD channel1 = form->RecordingChannel1;
    ASSERT_NE(channel1, 0u);
    Pick(2, IndexOf(in1));
    ASSERT_NO_FATAL_FAILURE(hg::test::ExpectInitRefused(errors, *form, 2, in1, BASS_ERROR_ALREADY));
    // Input 1 goes on capturing.
    EXPECT_EQ(form->RecordingChannel1, channel1);
    EXPECT_EQ(BASS_ChannelIsActive(channel1), BASS_ACTIVE_PLAYING);
    ASSERT_TRUE(Feed(1, Sine(0.5)));
    ASSERT_TRUE(WaitForText(form->LabelPeak1, QStringLiteral("Peak: 50.0000% / -6.0 dB")));
    EXPECT_EQ(form->LabelPeak2->text(), QStringLiteral("Peak: 0.0000% / -inf dB | Avg: -inf dB"));
}

TEST_F(CaptureTest, SwappingTheInputsKeepsBothCapturingTheirOwnSources)
{
    const int a = IndexOf(QStringLiteral("Hushgauge Test Input 1"));
    const int b = IndexOf(QStringLiteral("Hushgauge Test Input 2"));
    Pick(1, a);
    Pick(2, b);
    ASSERT_TRUE(errors.isEmpty()) << errors.join('\n').toStdString();
    // B is Input 2's: refused, and Input 2 goes on.
    Pick(1, b);
    ASSERT_EQ(errors.size(), 1);
    EXPECT_TRUE(errors[0].startsWith(QStringLiteral("Error while initializing input device: Hushgauge Test Input 2")));
    EXPECT_TRUE(Captures(2));
    // A is free now: Input 2 takes it, then Input 1 takes B.
    Pick(2, a);
    EXPECT_TRUE(Captures(2));
    Pick(1, b);
    EXPECT_EQ(errors.size(), 1) << errors.join('\n').toStdString();
    EXPECT_TRUE(Captures(1));
    EXPECT_TRUE(Captures(2));
    EXPECT_EQ(form->LastRecordDevice1, b);
    EXPECT_EQ(form->LastRecordDevice2, a);
    // Each input reads its new source.
    ASSERT_TRUE(Feed(1, Sine(0.5)));
    ASSERT_TRUE(Feed(2, Sine(0.05)));
    EXPECT_TRUE(WaitForText(form->LabelPeak1, QStringLiteral("Peak: 5.0000% / -26.0 dB")))
        << form->LabelPeak1->text().toStdString();
    EXPECT_TRUE(WaitForText(form->LabelPeak2, QStringLiteral("Peak: 50.0000% / -6.0 dB")))
        << form->LabelPeak2->text().toStdString();
}

TEST_F(CaptureTest, NoPickOnOneInputEverEndsTheOtherInputsCapture)
{
    // The four sources of the server; a pick of the other input's source is
    // refused, any other succeeds. The seed is fixed, so a failure repeats.
    std::vector<int> sources;
    for (const char *name : {"Hushgauge Test Input 1", "Hushgauge Test Input 2", "Monitor of Hushgauge Test Output 1",
                             "Monitor of Hushgauge Test Output 2"}) {
        sources.push_back(IndexOf(QString::fromLatin1(name)));
        ASSERT_GE(sources.back(), 0) << name;
    }
    std::mt19937 random(20240613);
    std::uniform_int_distribution<int> anyInput(1, 2);
    std::uniform_int_distribution<std::size_t> anySource(0, sources.size() - 1);
    int held[3] = {-1, -1, -1}; // the source each input captures from, -1: none
    int refusals = 0;
    for (int pick = 0; pick < 300; ++pick) {
        const int input = anyInput(random);
        const int other = 3 - input;
        const int source = sources[anySource(random)];
        const qsizetype errorsBefore = errors.size();
        Pick(input, source);
        const bool refused = errors.size() > errorsBefore;
        SCOPED_TRACE(::testing::Message() << "pick " << pick << ": source " << source << " on Input " << input
                                          << (refused ? " (refused)" : ""));
        ASSERT_EQ(refused, source == held[other]) << errors.join('\n').toStdString();
        held[input] = refused ? -1 : source;
        refusals += refused;
        for (int i : {1, 2}) {
            if (held[i] >= 0) {
                ASSERT_TRUE(Captures(i)) << "Input " << i << " on source " << held[i];
            }
        }
    }
    // Both kinds of pick were made.
    EXPECT_GT(refusals, 10);
    EXPECT_LT(refusals, 290);
}

// One wheel notch (120, away from the user; -120 towards), delivered to the
// window at the middle of `widget` as the windowing system delivers it: the
// window finds the widget under the pointer and hands the event on from
// there.
void WheelOver(QWidget *widget, int deltaY)
{
    QWindow *window = widget->window()->windowHandle();
    ASSERT_NE(window, nullptr);
    const QPoint global = widget->mapToGlobal(widget->rect().center());
    const QPointF local = window->mapFromGlobal(global);
    QWheelEvent e(local, QPointF(global), QPoint(), QPoint(0, deltaY), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase,
                  false);
    QApplication::sendEvent(window, &e);
}

TEST_F(CaptureTest, TheWheelOverAClosedListPicksNothingWhileTheOpenedListPicksAsBefore)
{
    const int in1 = IndexOf(QStringLiteral("Hushgauge Test Input 1"));
    const int in2 = IndexOf(QStringLiteral("Hushgauge Test Input 2"));
    QComboBox *box = form->ComboBoxAudioDevice1;
    // Before any pick: no entry becomes selected, nothing starts.
    for (int delta : {-120, 120, -120}) {
        WheelOver(box, delta);
        QApplication::processEvents();
    }
    EXPECT_EQ(box->currentIndex(), -1);
    EXPECT_EQ(form->RecordingChannel1, 0u);

    Pick(1, in1);
    const HRECORD channel = form->RecordingChannel1;
    ASSERT_TRUE(Captures(1));
    ASSERT_TRUE(Feed(1, Sine(0.5)));
    ASSERT_TRUE(WaitForText(form->LabelPeak1, QStringLiteral("Peak: 50.0000% / -6.0 dB")));
    for (int delta : {-120, 120, 120, -120, -120}) {
        WheelOver(box, delta);
        QApplication::processEvents();
    }
    hg::test::ProcessFor(100);
    EXPECT_TRUE(errors.isEmpty()) << errors.join('\n').toStdString();
    EXPECT_EQ(box->currentIndex(), in1);
    EXPECT_EQ(form->RecordingChannel1, channel);
    EXPECT_TRUE(Captures(1));
    EXPECT_TRUE(form->LabelPeak1->text().startsWith(QStringLiteral("Peak: 50.0000% / -6.0 dB")));

    // The opened list: the keys pick Input 2's source...
    box->showPopup();
    QAbstractItemView *view = box->view();
    ASSERT_TRUE(hg::test::ProcessUntil([&] { return view->isVisible(); }, 2000));
    for (int key : {Qt::Key_Down, Qt::Key_Return}) {
        QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
        QApplication::sendEvent(view, &press);
        QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier);
        QApplication::sendEvent(view, &release);
    }
    ASSERT_TRUE(hg::test::ProcessUntil([&] { return !view->isVisible(); }, 2000));
    EXPECT_EQ(box->currentIndex(), in2);
    EXPECT_EQ(form->LastRecordDevice1, in2);
    EXPECT_NE(form->RecordingChannel1, channel);
    EXPECT_TRUE(Captures(1));
    // ...and the pointer picks the first source again. The list ignores a
    // release that comes right after it opened (the press that opened it).
    box->showPopup();
    ASSERT_TRUE(hg::test::ProcessUntil([&] { return view->isVisible(); }, 2000));
    hg::test::ProcessFor(QApplication::doubleClickInterval() + 100);
    const QPoint at = view->visualRect(view->model()->index(in1, 0)).center();
    for (QEvent::Type type : {QEvent::MouseMove, QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
        const Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
        const Qt::MouseButtons held = type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton;
        QMouseEvent e(type, QPointF(at), QPointF(view->viewport()->mapToGlobal(at)), button, held, Qt::NoModifier);
        QApplication::sendEvent(view->viewport(), &e);
    }
    ASSERT_TRUE(hg::test::ProcessUntil([&] { return !view->isVisible(); }, 2000));
    EXPECT_EQ(box->currentIndex(), in1);
    EXPECT_EQ(form->LastRecordDevice1, in1);
    EXPECT_TRUE(Captures(1));
    EXPECT_TRUE(errors.isEmpty()) << errors.join('\n').toStdString();
}

TEST_F(CaptureTest, TheErrorBoxIsAModalErrorWithOneCancelButton)
{
    // The real box this time: it is found while it is open, read and closed.
    form->ShowError = nullptr;
    const QString in1 = QStringLiteral("Hushgauge Test Input 1");
    Pick(1, IndexOf(in1));
    hg::test::SeenBox seen;
    QString cancelText;
    bool timerRan = false;
    const QString before = form->LabelPeak1->text();
    QTimer poll;
    hg::test::OnModalBox(poll, [&](QMessageBox *box) {
        poll.stop();
        seen = hg::test::Describe(box);
        if (QAbstractButton *cancel = box->button(QMessageBox::Cancel))
            cancelText = cancel->text();
        // The window's timer goes on while the box is open.
        timerRan = form->LabelPeak1->text() != before ||
                   hg::test::ProcessUntil([&] { return form->LabelPeak1->text() != before; }, 1000);
        if (QAbstractButton *cancel = box->button(QMessageBox::Cancel))
            cancel->click();
        else
            box->reject();
    });
    form->LabelPeak1->setText(QStringLiteral("before the box"));
    poll.start();
    Pick(2, IndexOf(in1)); // returns when the box is closed
    EXPECT_EQ(seen.title, QStringLiteral("Error"));
    EXPECT_EQ(seen.icon, QMessageBox::Critical);
    EXPECT_TRUE(seen.modal);
    ASSERT_EQ(seen.buttons.size(), 1);
    EXPECT_EQ(seen.buttons[0], cancelText);
    EXPECT_FALSE(cancelText.isEmpty());
    EXPECT_EQ(seen.text, QStringLiteral("Error while initializing input device: Hushgauge Test Input 1\r\n"
                                        "BASS error code: %1")
                             .arg(BASS_ERROR_ALREADY));
    EXPECT_TRUE(timerRan);
}

} // namespace
