// End-to-end tests of the compare window on the private sound server: two
// pipe sources fed with noise of known levels, the inputs picked in the main
// window, a run through the real capture taps and analyses, the verdict and
// differences read back, and the report files written and read back.
#include "WindowTestSupport.h"

#include "AutoSizeLabel.h"
#include "CaptureTap.h"
#include "CompareWindow.h"

#include <QAction>
#include <QComboBox>
#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QSpinBox>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>
#include <future>
#include <memory>
#include <thread>

namespace sig = hg::signals;

namespace {

class CompareWindowTest : public hg::test::MainWindowFixture {
protected:
    void SetUp() override { ShowWindowOnEmptyPipes(); }

    TFormCompare *Open()
    {
        form->CompareInputs1->trigger();
        TFormCompare *w = form->FormCompare;
        if (w) {
            w->ShowError = [this](const QString &text) { errors << text; };
            hg::test::ProcessUntil([&] { return w->isVisible(); }, 2000);
        }
        return w;
    }

    // Writes `frames` into the pipe sources while the event loop runs; an
    // empty vector writes nothing to that input.
    bool Feed(const std::vector<float> &in1, const std::vector<float> &in2)
    {
        auto one = std::async(std::launch::async, [&] { return in1.empty() || sig::write_to_fifo(1, in1); });
        auto two = std::async(std::launch::async, [&] { return in2.empty() || sig::write_to_fifo(2, in2); });
        const auto ready = [](std::future<bool> &f) {
            return f.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
        };
        hg::test::ProcessUntil([&] { return ready(one) && ready(two); }, 30000);
        return one.get() && two.get();
    }
};

// White noise of `rms` for a DeviceLikeFeeder (the same on both channels),
// reproducible from `seed`: 20 s of it, repeated, longer than any run here
// with what goes before it.
sig::DeviceLikeFeeder::Signal Noise(double rms, std::uint32_t seed)
{
    auto samples = std::make_shared<const std::vector<float>>(sig::noise(rms, 20 * 48000, seed, true, 1));
    return [samples](std::uint64_t frame) { return (*samples)[frame % samples->size()]; };
}

QJsonObject ReadJson(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return QJsonDocument::fromJson(f.readAll()).object();
}

// 8 s of white noise on each input, Input 2 10 dB below Input 1 (-40 and
// -50 dBFS RMS), measured for 5 s. Each block's power scatters by about
// 1.5 % (9600 samples), so a level over 47 blocks is known within a few
// hundredths of a dB: the 0.2 dB tolerance is many standard errors wide.
TEST_F(CompareWindowTest, ARunOnTwoNoiseInputsNamesTheQuieterOneAndSavesTheReport)
{
    Pick(1, "Hushgauge Test Input 1");
    Pick(2, "Hushgauge Test Input 2");
    ASSERT_TRUE(errors.isEmpty()) << errors.join('\n').toStdString();
    TFormCompare *w = Open();
    ASSERT_NE(w, nullptr);
    EXPECT_TRUE(w->isWindow());
    EXPECT_FALSE(w->isModal());
    EXPECT_EQ(w->SpinDuration->value(), 10) << "10 s at first";
    EXPECT_EQ(w->SpinDuration->minimum(), 5);
    EXPECT_EQ(w->SpinDuration->maximum(), 600);
    ASSERT_TRUE(hg::test::ProcessUntil([&] { return w->ButtonStart->isEnabled(); }, 3000))
        << w->LabelInput[0]->text().toStdString() << " / " << w->LabelInput[1]->text().toStdString();
    EXPECT_TRUE(w->LabelInput[0]->text().endsWith(QStringLiteral("Hushgauge Test Input 1: capturing")));

    // The noise runs, as from two devices, before the run starts: the run
    // measures noise from its first frame on.
    sig::DeviceLikeFeeder noise1(1, Noise(0.01, 11));
    sig::DeviceLikeFeeder noise2(2, Noise(0.01 / std::sqrt(10.0), 12));
    ASSERT_TRUE(noise1.ok());
    ASSERT_TRUE(noise2.ok());
    ASSERT_TRUE(
        hg::test::ProcessUntil([&] { return form->PeakLevel1.load() > 0 && form->PeakLevel2.load() > 0; }, 5000));
    hg::test::ProcessFor(300);
    w->SpinDuration->setValue(5);
    w->ButtonStart->click();
    ASSERT_TRUE(w->Running());
    EXPECT_FALSE(w->ButtonStart->isEnabled());
    EXPECT_TRUE(w->ButtonCancel->isEnabled());
    EXPECT_EQ(w->ProgressRun->format(), QStringLiteral("5 s left"));
    ASSERT_TRUE(hg::test::ProcessUntil([&] { return !w->Running(); }, 20000));
    ASSERT_TRUE(errors.isEmpty()) << errors.join('\n').toStdString();

    // The main window's readouts went on meanwhile.
    EXPECT_FALSE(form->LabelPeak1->text().startsWith(QStringLiteral("Peak: 0.0000%")))
        << form->LabelPeak1->text().toStdString();

    ASSERT_TRUE(w->LastReport().has_value());
    const hg::ReportData &report = *w->LastReport();
    EXPECT_EQ(report.comparison.quieter, hg::Quieter::Input2) << report.comparison.verdict;
    for (std::size_t k = 0; k < hg::kWeightingCount; ++k) {
        const hg::LevelDifference &d = report.comparison.differences[k];
        ASSERT_TRUE(d.known);
        EXPECT_NEAR(d.dB, 10.0, 0.2) << hg::WeightingName(hg::kWeightings[k]);
        EXPECT_LT(d.ci95High - d.ci95Low, 0.4) << hg::WeightingName(hg::kWeightings[k]);
    }
    for (const hg::ReportInput &in : report.inputs) {
        EXPECT_TRUE(in.complete);
        EXPECT_EQ(in.frames, 5u * 48000u) << "exactly the chosen duration is measured";
        EXPECT_GT(in.levels[1].blocks, 40u);
    }
    EXPECT_TRUE(report.comparison.warnings.empty()) << report.comparison.warnings.front();
    // The verdict in the window names Input 2 and a difference of 10 dB.
    const QString verdict = w->LabelVerdict->text();
    ASSERT_TRUE(verdict.startsWith(QStringLiteral("Input 2 is quieter by "))) << verdict.toStdString();
    EXPECT_NEAR(verdict.mid(22).section(QLatin1Char(' '), 0, 0).replace(QLatin1Char(','), QLatin1Char('.')).toDouble(),
                10.0, 0.2)
        << verdict.toStdString();
    EXPECT_TRUE(w->Cells[2][2]->text().startsWith(QStringLiteral("+"))) << w->Cells[2][2]->text().toStdString();
    EXPECT_TRUE(w->ButtonSave->isEnabled());

    // Save report into a folder: three files.
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    w->AskReportPath = [&] { return dir.path(); };
    QStringList asked;
    bool replace = false;
    w->ConfirmReplace = [&](const QStringList &existing) {
        asked = existing;
        return replace;
    };
    w->ButtonSave->click();
    ASSERT_TRUE(errors.isEmpty()) << errors.join('\n').toStdString();
    EXPECT_TRUE(asked.isEmpty()) << "nothing to replace yet";
    const QString base = dir.filePath(QStringLiteral("noise-comparison"));
    const QImage png(base + QStringLiteral(".png"));
    EXPECT_EQ(png.size(), w->Results->size());
    QFile csv(base + QStringLiteral(".csv"));
    ASSERT_TRUE(csv.open(QIODevice::ReadOnly));
    EXPECT_EQ(csv.readLine(), QByteArray("table,index,frequency_Hz,time_s,input1_dB,input2_dB,difference_dB\r\n"));
    csv.close();
    const QJsonObject json = ReadJson(base + QStringLiteral(".json"));
    EXPECT_EQ(json.value("schema").toInt(), 2);
    const QJsonObject c = json.value("comparison").toObject();
    EXPECT_EQ(c.value("quieter").toString(), QStringLiteral("Input 2"));
    EXPECT_NEAR(c.value("difference_dB").toDouble(), 10.0, 0.2);
    EXPECT_EQ(json.value("inputs").toArray()[0].toObject().value("device").toString(),
              QStringLiteral("Hushgauge Test Input 1"));

    // Saving again asks first; "no" leaves the files as they are.
    QFile old(base + QStringLiteral(".json"));
    ASSERT_TRUE(old.open(QIODevice::WriteOnly | QIODevice::Truncate));
    old.write("old");
    old.close();
    w->ButtonSave->click();
    EXPECT_EQ(asked.size(), 3);
    ASSERT_TRUE(old.open(QIODevice::ReadOnly));
    EXPECT_EQ(old.readAll(), QByteArray("old"));
    old.close();
    replace = true;
    w->ButtonSave->click();
    EXPECT_EQ(ReadJson(base + QStringLiteral(".json")).value("schema").toInt(), 2);
    EXPECT_TRUE(errors.isEmpty()) << errors.join('\n').toStdString();
}

// An input that is not picked keeps Start waiting; an input whose capture
// goes away during the run (picked again in the main window) is reported
// lost, and the run ends with what the other input captured. The capture
// volume is named in the server's own percent, as the sound settings show it.
TEST_F(CompareWindowTest, AMissingOrLostInputShowsAsSuch)
{
    struct RestoreVolume {
        ~RestoreVolume() { sig::pactl("set-source-volume hg_in1 100%"); }
    } restore;
    ASSERT_EQ(sig::pactl("set-source-volume hg_in1 50%"), 0);
    Pick(1, "Hushgauge Test Input 1");
    TFormCompare *w = Open();
    ASSERT_NE(w, nullptr);
    hg::test::ProcessFor(200);
    EXPECT_FALSE(w->ButtonStart->isEnabled());
    EXPECT_TRUE(w->LabelInput[1]->text().contains(QStringLiteral("not picked")))
        << w->LabelInput[1]->text().toStdString();
    Pick(2, "Hushgauge Test Input 2");
    ASSERT_TRUE(hg::test::ProcessUntil([&] { return w->ButtonStart->isEnabled(); }, 3000))
        << w->LabelInput[1]->text().toStdString();

    // Input 1 captures noise, as from a device, before the run and during it.
    sig::DeviceLikeFeeder noise1(1, Noise(0.01, 21));
    ASSERT_TRUE(noise1.ok());
    ASSERT_TRUE(hg::test::ProcessUntil([&] { return form->PeakLevel1.load() > 0; }, 5000));
    w->SpinDuration->setValue(5);
    w->ButtonStart->click();
    ASSERT_TRUE(w->Running());
    Pick(2, "Hushgauge Test Input 2"); // a fresh capture: the run's one is released
    ASSERT_TRUE(hg::test::ProcessUntil([&] { return w->LabelInput[1]->text().contains(QStringLiteral("lost")); }, 3000))
        << w->LabelInput[1]->text().toStdString();
    ASSERT_TRUE(hg::test::ProcessUntil([&] { return !w->Running(); }, 20000));
    ASSERT_TRUE(w->LastReport().has_value());
    const hg::ReportData &report = *w->LastReport();
    EXPECT_TRUE(report.inputs[0].complete);
    EXPECT_FALSE(report.inputs[1].complete);
    EXPECT_EQ(report.comparison.quieter, hg::Quieter::None);
    bool warned = false;
    for (const std::string &text : report.comparison.warnings)
        warned = warned || text.rfind("Input 2", 0) == 0;
    EXPECT_TRUE(warned) << report.comparison.verdict;
    ASSERT_FALSE(report.comparison.warnings.empty());
    EXPECT_EQ(report.comparison.warnings[0].rfind("Capture volumes differ (Input 1: 50 %, Input 2: 100 %)", 0), 0u)
        << report.comparison.warnings[0];
    ASSERT_TRUE(report.inputs[0].volume.has_value());
    EXPECT_NEAR(*report.inputs[0].volume, 0.125, 0.01) << "the linear volume the capture library reads";
    EXPECT_FALSE(w->LabelWarnings->text().isEmpty());

    // The new capture of Input 2 can be measured in a next run.
    EXPECT_TRUE(hg::test::ProcessUntil([&] { return w->ButtonStart->isEnabled(); }, 3000));
}

} // namespace

namespace {

// The window thread stalls (no events) while noise arrives on each input
// until the taps' rings (10.9 s) are full and blocks are dropped. Over a
// 5 s run the dropped audio lies beyond what is measured and nothing is
// missing; over a 15 s run it lies within, and the run warns of it and is
// not complete.
TEST_F(CompareWindowTest, AudioDroppedWhileTheWindowStallsIsWarnedOfOnlyWhereItIsMeasured)
{
    Pick(1, "Hushgauge Test Input 1");
    Pick(2, "Hushgauge Test Input 2");
    TFormCompare *w = Open();
    ASSERT_NE(w, nullptr);
    ASSERT_TRUE(hg::test::ProcessUntil([&] { return w->ButtonStart->isEnabled(); }, 3000));
    hg::CaptureTap *taps[2] = {hg::CaptureTap::For(form->RecordingChannel1),
                               hg::CaptureTap::For(form->RecordingChannel2)};
    ASSERT_NE(taps[0], nullptr);
    ASSERT_NE(taps[1], nullptr);
    // Feeds both inputs a second at a time while the window thread takes no
    // events, until both taps have dropped blocks: their rings are full then.
    // (How much the server delivers, and how fast, does not matter.)
    const auto stalledFeed = [&](std::uint32_t seed) {
        const std::uint64_t before[2] = {taps[0]->DroppedFrames(), taps[1]->DroppedFrames()};
        for (std::uint32_t second = 0; second < 60; ++second) {
            auto one = std::async(std::launch::async,
                                  [&] { return sig::write_to_fifo(1, sig::noise(0.01, 48000, seed + 2 * second)); });
            auto two = std::async(std::launch::async, [&] {
                return sig::write_to_fifo(2, sig::noise(0.003, 48000, seed + 2 * second + 1));
            });
            if (!one.get() || !two.get())
                return false;
            if (taps[0]->DroppedFrames() > before[0] && taps[1]->DroppedFrames() > before[1])
                return true;
        }
        return false;
    };

    // Over a 5 s run the drops lie beyond the measured audio (the full
    // rings hold more than the run); over a 15 s run they lie within.
    for (const int seconds : {5, 15}) {
        SCOPED_TRACE(seconds);
        const bool missing = seconds > 10;
        w->SpinDuration->setValue(seconds);
        w->ButtonStart->click();
        ASSERT_TRUE(w->Running());
        ASSERT_TRUE(stalledFeed(static_cast<std::uint32_t>(seconds) * 1000)) << "the rings were meant to overflow";
        // Then a second at a time with events, until the run has its audio.
        for (std::uint32_t second = 0; second < 40 && w->Running(); ++second) {
            hg::test::ProcessFor(100);
            ASSERT_TRUE(Feed(sig::noise(0.01, 48000, 500 + 2 * second), sig::noise(0.003, 48000, 501 + 2 * second)));
        }
        ASSERT_TRUE(hg::test::ProcessUntil([&] { return !w->Running(); }, 60000));
        const hg::ReportData &report = *w->LastReport();
        int missingWarnings = 0;
        for (const std::string &text : report.comparison.warnings)
            missingWarnings += text.find("are missing") != std::string::npos;
        EXPECT_EQ(missingWarnings, missing ? 2 : 0) << report.comparison.verdict;
        for (const hg::ReportInput &in : report.inputs) {
            EXPECT_EQ(in.complete, !missing);
            EXPECT_EQ(in.frames, static_cast<std::uint64_t>(seconds) * 48000u);
        }
        // Whatever is left in the pipes goes before the next case.
        hg::test::ProcessFor(300);
    }
}

} // namespace
