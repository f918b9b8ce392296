// The hushgauge program's command line, run as its own process against the
// private sound server of scripts/with-servers: known sines on the two pipe
// sources ("Hushgauge Test Input 1" and "2"), the readouts, the JSON levels
// and the exit codes. The feeders run on threads of their own.
#include "TestSignals.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <limits>
#include <map>
#include <sstream>
#include <string>
#include <memory>
#include <numbers>
#include <random>
#include <thread>
#include <vector>

namespace {

// 750 Hz is bin 64 of the 4096-point spectrum at 48 kHz, and 64 samples a
// period: a sample lands on every crest (the peak is the amplitude exactly),
// and the Hann-windowed spectrum holds the amplitude in bin 64 and half of
// it in bins 63 and 65, so the held average is amplitude x 2 / 2048.
constexpr double kFrequency = 750.0;
constexpr double kLoud = 0.5, kQuiet = 0.05;

struct Outcome {
    int code = -1;
    QString out, err;
};

QString ReadAndRemove(const std::string &path)
{
    std::ifstream f(path, std::ios::binary);
    std::stringstream text;
    text << f.rdbuf();
    std::remove(path.c_str());
    return QString::fromStdString(text.str());
}

// Runs the program with `args` and the test's environment, changed by
// `env` (name -> value; an empty value removes the name), with "." as
// decimal separator and no display. Started with posix_spawn (not fork:
// the test has threads of its own), its output caught in files.
Outcome Hushgauge(const QStringList &args, std::map<std::string, std::string> env = {})
{
    env.emplace("LC_ALL", "C.UTF-8");
    env.emplace("DISPLAY", "");
    env.emplace("WAYLAND_DISPLAY", "");
    std::vector<std::string> envText;
    for (char **e = environ; *e; ++e) {
        const std::string entry = *e;
        if (!env.count(entry.substr(0, entry.find('='))))
            envText.push_back(entry);
    }
    for (const auto &[name, value] : env)
        if (!value.empty())
            envText.push_back(name + "=" + value);
    std::vector<std::string> argText{HG_PROGRAM};
    for (const QString &a : args)
        argText.push_back(a.toStdString());
    std::vector<char *> argv, envp;
    for (std::string &a : argText)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    for (std::string &e : envText)
        envp.push_back(e.data());
    envp.push_back(nullptr);

    char outPath[] = "/tmp/hg-cli-out.XXXXXX", errPath[] = "/tmp/hg-cli-err.XXXXXX";
    const int outFd = ::mkstemp(outPath), errFd = ::mkstemp(errPath);
    Outcome r;
    if (outFd < 0 || errFd < 0)
        return r;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, outFd, STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, errFd, STDERR_FILENO);
    pid_t pid = 0;
    const int rc = ::posix_spawn(&pid, HG_PROGRAM, &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    ::close(outFd);
    ::close(errFd);
    if (rc == 0) {
        int status = 0;
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (::waitpid(pid, &status, WNOHANG) == 0) {
            if (std::chrono::steady_clock::now() > end) {
                ::kill(pid, SIGKILL);
                ::waitpid(pid, &status, 0);
                status = -1;
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        r.code = status != -1 && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    r.out = ReadAndRemove(outPath);
    r.err = ReadAndRemove(errPath);
    return r;
}

class Program : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_FALSE(hg::signals::pulse_dir().empty()) << "run under scripts/with-servers";
        ResetVolumes();
        // Input 1 always carries the loud sine and Input 2 the quiet one,
        // each starting as a device does when a capture starts.
        hg::signals::drain_fifo(1);
        hg::signals::drain_fifo(2);
        loud_ = std::make_unique<hg::signals::DeviceLikeFeeder>(1, hg::signals::sine_signal(kFrequency, kLoud));
        quiet_ = std::make_unique<hg::signals::DeviceLikeFeeder>(2, hg::signals::sine_signal(kFrequency, kQuiet));
        ASSERT_TRUE(loud_->ok() && quiet_->ok());
        // The server may already have read a block that another test left in
        // a fifo and hand it to the next capture: a short capture of both
        // inputs takes it away before the measurements that count.
        Hushgauge({QStringLiteral("--measure"), QStringLiteral("0"), QStringLiteral("1"), QStringLiteral("--seconds"),
                   QStringLiteral("0.2")});
    }
    void TearDown() override
    {
        ResetVolumes();
        loud_.reset();
        quiet_.reset();
        hg::signals::drain_fifo(1);
        hg::signals::drain_fifo(2);
    }
    std::unique_ptr<hg::signals::DeviceLikeFeeder> loud_, quiet_;

    // Both pipe sources at 100 %, whatever a test (here or elsewhere) left.
    static void ResetVolumes()
    {
        for (const char *source : {"hg_in1", "hg_in2"})
            hg::signals::pactl(std::string("set-source-volume ") + source + " 100%");
    }
};

const QString kIn1 = QStringLiteral("Hushgauge Test Input 1");
const QString kIn2 = QStringLiteral("Hushgauge Test Input 2");

TEST_F(Program, ListsTheServersSourcesInTheWindowsOrder)
{
    const Outcome r = Hushgauge({QStringLiteral("--list-devices")});
    EXPECT_EQ(r.code, 0) << r.err.toStdString();
    EXPECT_EQ(r.out.toStdString(), "0\tHushgauge Test Input 1\n1\tHushgauge Test Input 2\n"
                                   "2\tMonitor of Hushgauge Test Output 1\n3\tMonitor of Hushgauge Test Output 2\n");
}

TEST_F(Program, MeasurePrintsTheWindowsReadoutsAndTheVerdict)
{
    // By name, and by number with the inputs swapped. The averages guard the
    // start of the held average: each capture starts with less than a
    // spectrum's frames, and a spectrum read then (padded with zeros) would
    // read several dB high and be held.
    const Outcome byName =
        Hushgauge({QStringLiteral("--measure"), kIn1, kIn2, QStringLiteral("--seconds"), QStringLiteral("1")});
    EXPECT_EQ(byName.code, 0) << byName.err.toStdString();
    // The sines lie 20 dB apart; a sine's blocks all have the same level, so
    // the interval is as narrow as the digits show.
    EXPECT_EQ(byName.out.toStdString(), "Peak: 50.0000% / -6.0 dB | Avg: -66.2 dB\n"
                                        "Peak: 5.0000% / -26.0 dB | Avg: -86.2 dB\n"
                                        "Better: Input 2\n"
                                        "Input 2 is quieter by 20.0 dB(A) (95 % confidence: 20.0 to 20.0 dB).\n");
    EXPECT_EQ(byName.err.toStdString(), "");

    const Outcome swapped = Hushgauge({QStringLiteral("--measure"), QStringLiteral("1"), QStringLiteral("0"),
                                       QStringLiteral("--seconds"), QStringLiteral("0.5")});
    EXPECT_EQ(swapped.code, 0) << swapped.err.toStdString();
    EXPECT_EQ(swapped.out.toStdString(), "Peak: 5.0000% / -26.0 dB | Avg: -86.2 dB\n"
                                         "Peak: 50.0000% / -6.0 dB | Avg: -66.2 dB\n"
                                         "Better: Input 1\n"
                                         "Input 1 is quieter by 20.0 dB(A) (95 % confidence: 20.0 to 20.0 dB).\n");
}

TEST_F(Program, JsonLevelsMatchTheSignals)
{
    const Outcome r = Hushgauge({QStringLiteral("--measure"), kIn1, QStringLiteral("1"), QStringLiteral("--json"),
                                 QStringLiteral("--seconds"), QStringLiteral("1")});
    ASSERT_EQ(r.code, 0) << r.err.toStdString();
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(r.out.toUtf8(), &error);
    ASSERT_EQ(error.error, QJsonParseError::NoError) << error.errorString().toStdString() << "\n"
                                                     << r.out.toStdString();
    const QJsonObject root = doc.object();
    EXPECT_EQ(root.value(QStringLiteral("better")).toString(), QStringLiteral("Input 2"));
    EXPECT_EQ(root.value(QStringLiteral("seconds")).toDouble(), 1.0);
    const QJsonArray inputs = root.value(QStringLiteral("inputs")).toArray();
    ASSERT_EQ(inputs.size(), 2);
    // A-weighting at 750 Hz: the analogue curve gives -1.068 dB, which the
    // digital filter meets to well within 0.01 dB this far below Nyquist.
    const double weighting750 = -1.068;
    const struct {
        QString device;
        double amplitude;
        const char *readout;
    } expected[2] = {{kIn1, kLoud, "Peak: 50.0000% / -6.0 dB | Avg: -66.2 dB"},
                     {kIn2, kQuiet, "Peak: 5.0000% / -26.0 dB | Avg: -86.2 dB"}};
    for (int i = 0; i < 2; ++i) {
        const QJsonObject o = inputs[i].toObject();
        const double rms = 20 * std::log10(expected[i].amplitude / std::sqrt(2.0));
        EXPECT_EQ(o.value(QStringLiteral("input")).toInt(), i + 1);
        EXPECT_EQ(o.value(QStringLiteral("device")).toString(), expected[i].device);
        EXPECT_EQ(o.value(QStringLiteral("device_number")).toInt(), i);
        EXPECT_EQ(o.value(QStringLiteral("readout")).toString().toStdString(), expected[i].readout);
        EXPECT_EQ(o.value(QStringLiteral("peak")).toObject().value(QStringLiteral("linear")).toDouble(),
                  static_cast<double>(static_cast<float>(expected[i].amplitude)));
        EXPECT_NEAR(o.value(QStringLiteral("average")).toObject().value(QStringLiteral("linear")).toDouble(),
                    expected[i].amplitude * 2 / 2048, expected[i].amplitude * 1e-4);
        EXPECT_NEAR(o.value(QStringLiteral("rms_dBFS")).toDouble(), rms, 0.1) << i;
        EXPECT_NEAR(o.value(QStringLiteral("rms_a_dBFS")).toDouble(), rms + weighting750, 0.1) << i;
        EXPECT_GT(o.value(QStringLiteral("samples")).toDouble(), 48000.0) << i;
        EXPECT_TRUE(o.value(QStringLiteral("complete")).toBool());
        const QJsonObject volume = o.value(QStringLiteral("volume")).toObject();
        EXPECT_EQ(volume.value(QStringLiteral("linear")).toDouble(), 1.0) << i;
        EXPECT_EQ(volume.value(QStringLiteral("percent")).toInt(), 100) << i;
    }
    EXPECT_TRUE(root.value(QStringLiteral("volume_warning")).isNull());
    EXPECT_EQ(r.err.toStdString(), "");
}

TEST_F(Program, UnequalCaptureVolumesAreWarnedOfOnStandardErrorAndInJson)
{
    // PulseAudio's 50 % is cubic: the samples are scaled by 0.125, which is
    // what the library reports and what the readout of Input 2 shows.
    ASSERT_EQ(hg::signals::pactl("set-source-volume hg_in2 50%"), 0);
    const std::string warning = "Warning: capture volumes differ (Input 1: 100 %, Input 2: 50 %); "
                                "a comparison is only fair at equal gain, with both at 100 %.";

    const Outcome plain =
        Hushgauge({QStringLiteral("--measure"), kIn1, kIn2, QStringLiteral("--seconds"), QStringLiteral("0.5")});
    EXPECT_EQ(plain.code, 0) << plain.err.toStdString();
    EXPECT_EQ(plain.err.toStdString(), warning + "\n");
    // The report itself keeps its four lines; the warning is not among them.
    // The levels are the samples as delivered, volume applied: 20 dB of the
    // sines and 18.06 dB of the volume (0.125).
    const QStringList lines = plain.out.split(QLatin1Char('\n'));
    ASSERT_EQ(lines.size(), 5) << plain.out.toStdString();
    EXPECT_EQ(lines[0].toStdString(), "Peak: 50.0000% / -6.0 dB | Avg: -66.2 dB");
    EXPECT_TRUE(lines[1].startsWith(QStringLiteral("Peak: 0.6250% / -44.1 dB | Avg: -104."))) << lines[1].toStdString();
    EXPECT_EQ(lines[2].toStdString(), "Better: Input 2");
    EXPECT_TRUE(lines[3].startsWith(QStringLiteral("Input 2 is quieter by 38.1 dB(A)"))) << lines[3].toStdString();
    EXPECT_EQ(lines[4], QString());

    const Outcome json = Hushgauge({QStringLiteral("--measure"), kIn1, kIn2, QStringLiteral("--json"),
                                    QStringLiteral("--seconds"), QStringLiteral("0.5")});
    ASSERT_EQ(json.code, 0) << json.err.toStdString();
    EXPECT_EQ(json.err.toStdString(), warning + "\n");
    QJsonParseError error{};
    const QJsonObject root = QJsonDocument::fromJson(json.out.toUtf8(), &error).object();
    ASSERT_EQ(error.error, QJsonParseError::NoError) << json.out.toStdString();
    EXPECT_EQ(root.value(QStringLiteral("volume_warning")).toString().toStdString(), warning);
    // The comparison's warnings hold it too, in the server's percentages.
    const QJsonArray comparisonWarnings =
        root.value(QStringLiteral("comparison")).toObject().value(QStringLiteral("warnings")).toArray();
    ASSERT_EQ(comparisonWarnings.size(), 1) << json.out.toStdString();
    EXPECT_TRUE(comparisonWarnings[0].toString().startsWith(
        QStringLiteral("Capture volumes differ (Input 1: 100 %, Input 2: 50 %)")))
        << comparisonWarnings[0].toString().toStdString();
    const QJsonArray inputs = root.value(QStringLiteral("inputs")).toArray();
    ASSERT_EQ(inputs.size(), 2);
    const struct {
        double linear;
        int percent;
    } expected[2] = {{1.0, 100}, {0.125, 50}};
    for (int i = 0; i < 2; ++i) {
        const QJsonObject volume = inputs[i].toObject().value(QStringLiteral("volume")).toObject();
        EXPECT_EQ(volume.value(QStringLiteral("linear")).toDouble(), expected[i].linear) << i;
        EXPECT_EQ(volume.value(QStringLiteral("percent")).toInt(), expected[i].percent) << i;
    }
}

TEST_F(Program, ExitCodesForBadArgumentsAndDevices)
{
    for (const QStringList &args :
         {QStringList{QStringLiteral("--bogus")}, QStringList{QStringLiteral("--measure"), QStringLiteral("0")},
          QStringList{QStringLiteral("--measure"), QStringLiteral("0"), QStringLiteral("1"),
                      QStringLiteral("--seconds"), QStringLiteral("soon")}}) {
        const Outcome r = Hushgauge(args);
        EXPECT_EQ(r.code, 2) << args.join(' ').toStdString();
        EXPECT_EQ(r.out, QString()) << args.join(' ').toStdString();
        EXPECT_TRUE(r.err.contains(QStringLiteral("Try 'hushgauge --help'."))) << r.err.toStdString();
    }

    const Outcome unknown = Hushgauge({QStringLiteral("--measure"), kIn1, QStringLiteral("No Such Input"),
                                       QStringLiteral("--seconds"), QStringLiteral("0.2")});
    EXPECT_EQ(unknown.code, 3);
    EXPECT_EQ(unknown.out, QString());
    EXPECT_TRUE(unknown.err.startsWith(QStringLiteral("No capture device has the number or name: No Such Input\n")))
        << unknown.err.toStdString();

    const Outcome outOfRange = Hushgauge({QStringLiteral("--measure"), QStringLiteral("0"), QStringLiteral("4")});
    EXPECT_EQ(outOfRange.code, 3);

    // The same source twice: the library refuses the second initialisation,
    // and the text is the window's error box text.
    const Outcome twice = Hushgauge({QStringLiteral("--measure"), QStringLiteral("0"), kIn1});
    EXPECT_EQ(twice.code, 3);
    EXPECT_EQ(twice.out, QString());
    EXPECT_EQ(twice.err.toStdString(),
              "Error while initializing input device: Hushgauge Test Input 1\r\nBASS error code: 3\n");
}

TEST_F(Program, ASourceThatGoesAwayDuringTheMeasurementFailsIt)
{
    // A source of its own, so the shared ones stay for the other tests.
    const std::string fifo = hg::signals::pulse_dir() + "/cli_gone.fifo";
    hg::signals::OwnPipeSource gone("hg_cli_gone", fifo, "Hushgauge-Vanishing-Input");
    ASSERT_TRUE(gone.loaded());
    // Removed once the server lists a record stream on it, so that the
    // program has surely found, opened and started it first; a slow start
    // (a sanitizer build under load) must not turn this into a failure to
    // start.
    std::thread remover([&gone] {
        for (int i = 0; i < 1500 && hg::signals::record_streams("hg_cli_gone") <= 0; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        // The server lists the stream a moment before the program hears
        // that it is ready; let that answer arrive.
        std::this_thread::sleep_for(std::chrono::milliseconds(1000));
        gone.unload();
    });
    const Outcome r = Hushgauge({QStringLiteral("--measure"), kIn1, QStringLiteral("Hushgauge-Vanishing-Input"),
                                 QStringLiteral("--seconds"), QStringLiteral("12")});
    remover.join();
    EXPECT_EQ(r.code, 3) << r.out.toStdString() << r.err.toStdString();
    // What was measured is still printed.
    EXPECT_TRUE(r.out.startsWith(QStringLiteral("Peak: 50.0000% / -6.0 dB"))) << r.out.toStdString();
    // The comparison's warning, then the failure; Input 1 captured for as
    // long as the run lasted, which is no short capture.
    EXPECT_EQ(r.err.toStdString(),
              "Warning: Input 2 stopped capturing during the run: its levels cover only the time before.\n"
              "Input 2 stopped capturing during the measurement: Hushgauge-Vanishing-Input\n");
}

// Gaussian noise that repeats every kNoisePeriod frames (a prime, a little
// over a second), from a fixed seed, scaled by `gain`. Both inputs get the
// very same samples. A run level is the mean power of the run's contiguous
// blocks; for a periodic signal, after any filter too, that is the period's
// own power up to what the part of a period at the end of the run adds:
// for a run of several periods a few hundredths of a dB at most, whatever
// the place in the period where each capture starts. So the two inputs'
// levels differ by the gain ratio to within that, with certainty, while
// their blocks still spread as noise does (each block is another part of
// the period), so that the intervals are real ones.
constexpr std::size_t kNoisePeriod = 48017;
constexpr double kNoiseRms = 0.01; // -40 dBFS

hg::signals::DeviceLikeFeeder::Signal PeriodicNoise(double gain)
{
    static const std::shared_ptr<const std::vector<float>> table = [] {
        auto t = std::make_shared<std::vector<float>>(kNoisePeriod);
        std::mt19937 random(20240615);
        std::normal_distribution<double> normal(0.0, kNoiseRms);
        for (float &x : *t)
            x = static_cast<float>(normal(random));
        return t;
    }();
    return [gain](std::uint64_t frame) { return static_cast<float>(gain * (*table)[frame % kNoisePeriod]); };
}

QJsonObject ParseObject(const QString &text)
{
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(text.toUtf8(), &error);
    EXPECT_EQ(error.error, QJsonParseError::NoError) << error.errorString().toStdString() << "\n" << text.toStdString();
    return doc.object();
}

double DifferenceOf(const QJsonObject &root, const char *weighting)
{
    return root.value(QStringLiteral("differences"))
        .toObject()
        .value(QString::fromUtf8(weighting))
        .toObject()
        .value(QStringLiteral("dB"))
        .toDouble(std::numeric_limits<double>::quiet_NaN());
}

// The two pipe sources carry noise instead of the fixture's sines.
class ProgramOnNoise : public Program {
protected:
    // Input 2 `input2Db` dB below Input 1.
    void FeedNoise(double input2Db)
    {
        loud_.reset();
        quiet_.reset();
        hg::signals::drain_fifo(1);
        hg::signals::drain_fifo(2);
        loud_ = std::make_unique<hg::signals::DeviceLikeFeeder>(1, PeriodicNoise(1.0));
        quiet_ = std::make_unique<hg::signals::DeviceLikeFeeder>(2, PeriodicNoise(std::pow(10.0, -input2Db / 20.0)));
        ASSERT_TRUE(loud_->ok() && quiet_->ok());
        // What the server took of the sines before is taken away here.
        Hushgauge({QStringLiteral("--measure"), QStringLiteral("0"), QStringLiteral("1"), QStringLiteral("--seconds"),
                   QStringLiteral("0.2")});
    }
};

TEST_F(ProgramOnNoise, TwoNoisesTenDecibelsApartNameTheQuieterOne)
{
    FeedNoise(10.0);
    const Outcome r = Hushgauge({QStringLiteral("--measure"), kIn1, kIn2, QStringLiteral("--seconds"),
                                 QStringLiteral("6"), QStringLiteral("--json")});
    ASSERT_EQ(r.code, 0) << r.err.toStdString();
    EXPECT_EQ(r.err.toStdString(), "");
    const QJsonObject root = ParseObject(r.out);
    EXPECT_EQ(root.value(QStringLiteral("schema")).toInt(), 2);
    const QJsonObject c = root.value(QStringLiteral("comparison")).toObject();
    EXPECT_EQ(c.value(QStringLiteral("weighting")).toString(), QStringLiteral("A"));
    const double d = c.value(QStringLiteral("difference_dB")).toDouble();
    EXPECT_NEAR(d, 10.0, 0.2) << r.out.toStdString();
    const QJsonArray ci = c.value(QStringLiteral("ci95_dB")).toArray();
    ASSERT_EQ(ci.size(), 2);
    EXPECT_LT(ci[0].toDouble(), d);
    EXPECT_GT(ci[1].toDouble(), d);
    EXPECT_GT(ci[0].toDouble(), 0.0);
    EXPECT_EQ(c.value(QStringLiteral("quieter")).toString(), QStringLiteral("Input 2"));
    EXPECT_TRUE(c.value(QStringLiteral("verdict"))
                    .toString()
                    .startsWith(QStringLiteral("Input 2 is quieter by 10.0 dB(A) (95 % confidence: ")))
        << c.value(QStringLiteral("verdict")).toString().toStdString();
    EXPECT_EQ(c.value(QStringLiteral("warnings")).toArray().size(), 0);
    for (const char *w : {"Z", "A", "468"})
        EXPECT_NEAR(DifferenceOf(root, w), 10.0, 0.2) << w;
    // Input 1's noise is -40 dBFS over the whole 24 kHz; the Z band keeps
    // 20 Hz to 20 kHz of it.
    const QJsonArray inputs = root.value(QStringLiteral("inputs")).toArray();
    ASSERT_EQ(inputs.size(), 2);
    const QJsonObject z1 =
        inputs[0].toObject().value(QStringLiteral("levels")).toObject().value(QStringLiteral("Z")).toObject();
    EXPECT_NEAR(z1.value(QStringLiteral("dBFS")).toDouble(), -40.0 + 10 * std::log10(19980.0 / 24000.0), 0.2);
    EXPECT_GE(z1.value(QStringLiteral("blocks")).toInt(), 57); // 6 s less the 0.3 s that fill the filters
    EXPECT_EQ(inputs[0].toObject().value(QStringLiteral("rms_dBFS")).toDouble(),
              z1.value(QStringLiteral("dBFS")).toDouble());
}

TEST_F(ProgramOnNoise, TheSameNoiseOnBothInputsGivesNoWin)
{
    FeedNoise(0.0);
    const Outcome r =
        Hushgauge({QStringLiteral("--measure"), kIn1, kIn2, QStringLiteral("--seconds"), QStringLiteral("6")});
    ASSERT_EQ(r.code, 0) << r.err.toStdString();
    const QStringList lines = r.out.split(QLatin1Char('\n'));
    ASSERT_EQ(lines.size(), 5) << r.out.toStdString();
    // Either the interval holds 0, or it does not but the difference is
    // named too small to hear; never "quieter by" as a win.
    const QString verdict = lines[3];
    EXPECT_TRUE(verdict.startsWith(QStringLiteral("No difference can be told apart: ")) ||
                verdict.contains(QStringLiteral(" dB(A), a difference too small to hear (95 % confidence: ")))
        << verdict.toStdString();

    const Outcome j = Hushgauge({QStringLiteral("--measure"), kIn1, kIn2, QStringLiteral("--seconds"),
                                 QStringLiteral("6"), QStringLiteral("--json")});
    ASSERT_EQ(j.code, 0) << j.err.toStdString();
    const QJsonObject c = ParseObject(j.out).value(QStringLiteral("comparison")).toObject();
    const double d = c.value(QStringLiteral("difference_dB")).toDouble();
    EXPECT_LT(std::abs(d), 0.1) << j.out.toStdString();
    const QJsonArray ci = c.value(QStringLiteral("ci95_dB")).toArray();
    ASSERT_EQ(ci.size(), 2);
    const bool holdsZero = ci[0].toDouble() <= 0.0 && ci[1].toDouble() >= 0.0;
    EXPECT_EQ(c.value(QStringLiteral("quieter")).isNull(), holdsZero) << j.out.toStdString();
    const QString v = c.value(QStringLiteral("verdict")).toString();
    EXPECT_TRUE(holdsZero ? v.startsWith(QStringLiteral("No difference can be told apart: "))
                          : v.contains(QStringLiteral("a difference too small to hear")))
        << v.toStdString();
}

// The CSV's rows: every one with the header's seven cells.
QList<QStringList> CsvRows(const QByteArray &text)
{
    QList<QStringList> rows;
    for (const QByteArray &line : text.split('\n'))
        if (!line.isEmpty())
            rows.append(QString::fromUtf8(line.endsWith('\r') ? line.chopped(1) : line).split(QLatin1Char(',')));
    return rows;
}

// --report draws with Qt's GUI classes, which want the session's runtime
// folder (a desktop session sets XDG_RUNTIME_DIR; the test servers' own does
// not) and say so on standard error without it: a private one, mode 0700.
std::map<std::string, std::string> RuntimeDir(const QTemporaryDir &scratch)
{
    const QString dir = scratch.filePath(QStringLiteral("runtime"));
    QDir().mkpath(dir);
    QFile::setPermissions(dir, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    return {{"XDG_RUNTIME_DIR", dir.toStdString()}};
}

TEST_F(Program, ReportWritesThePictureTheCsvAndTheJsonIntoANewFolder)
{
    QTemporaryDir scratch;
    ASSERT_TRUE(scratch.isValid());
    const QString folder = scratch.filePath(QStringLiteral("reports/first run"));
    const Outcome r = Hushgauge({QStringLiteral("--measure"), kIn1, kIn2, QStringLiteral("--seconds"),
                                 QStringLiteral("1"), QStringLiteral("--json"), QStringLiteral("--report"), folder},
                                RuntimeDir(scratch));
    ASSERT_EQ(r.code, 0) << r.err.toStdString();
    EXPECT_EQ(r.err.toStdString(), "");
    QFile json(folder + QStringLiteral("/noise-comparison.json")),
        csv(folder + QStringLiteral("/noise-comparison.csv")), png(folder + QStringLiteral("/noise-comparison.png"));
    ASSERT_TRUE(json.open(QIODevice::ReadOnly) && csv.open(QIODevice::ReadOnly) && png.open(QIODevice::ReadOnly));

    // The report's JSON is what --json printed, byte for byte: one builder.
    const QByteArray jsonText = json.readAll();
    EXPECT_EQ(jsonText.toStdString(), r.out.toStdString());
    const QJsonObject root = ParseObject(QString::fromUtf8(jsonText));
    EXPECT_EQ(root.value(QStringLiteral("schema")).toInt(), 2);
    EXPECT_EQ(root.value(QStringLiteral("comparison")).toObject().value(QStringLiteral("quieter")).toString(),
              QStringLiteral("Input 2"));

    const QList<QStringList> rows = CsvRows(csv.readAll());
    ASSERT_FALSE(rows.isEmpty());
    EXPECT_EQ(rows[0].join(QLatin1Char(',')),
              QStringLiteral("table,index,frequency_Hz,time_s,input1_dB,input2_dB,difference_dB"));
    std::map<QString, int> perTable;
    for (qsizetype i = 1; i < rows.size(); ++i) {
        ASSERT_EQ(rows[i].size(), 7) << rows[i].join(QLatin1Char(',')).toStdString();
        ++perTable[rows[i][0]];
    }
    EXPECT_EQ(perTable[QStringLiteral("spectrum")], 8193);
    const int blocks = root.value(QStringLiteral("inputs"))
                           .toArray()[0]
                           .toObject()
                           .value(QStringLiteral("levels"))
                           .toObject()
                           .value(QStringLiteral("A"))
                           .toObject()
                           .value(QStringLiteral("blocks"))
                           .toInt();
    EXPECT_GE(blocks, 7);
    for (const char *t : {"blocks_Z", "blocks_A", "blocks_468"})
        EXPECT_EQ(perTable[QString::fromUtf8(t)], blocks) << t;
    // The 750 Hz bin (256 x 2.93 Hz) of each spectrum, and their difference:
    // the sines lie 20 dB apart.
    int found = 0;
    for (const QStringList &row : rows) {
        if (row[0] == QStringLiteral("spectrum") && row[1] == QStringLiteral("256")) {
            EXPECT_NEAR(row[6].toDouble(), 20.0, 0.01) << row.join(QLatin1Char(',')).toStdString();
            ++found;
        }
    }
    EXPECT_EQ(found, 1);

    // A PNG at least of the compare window's report size (wider where the
    // table's texts need it in the fonts at hand).
    const QByteArray picture = png.readAll();
    ASSERT_GT(picture.size(), 24);
    EXPECT_EQ(picture.left(8), QByteArray("\x89PNG\r\n\x1a\n", 8));
    EXPECT_EQ(picture.mid(12, 4), QByteArray("IHDR"));
    const auto be32 = [&](int at) {
        return (static_cast<quint32>(static_cast<unsigned char>(picture[at])) << 24) |
               (static_cast<quint32>(static_cast<unsigned char>(picture[at + 1])) << 16) |
               (static_cast<quint32>(static_cast<unsigned char>(picture[at + 2])) << 8) |
               static_cast<quint32>(static_cast<unsigned char>(picture[at + 3]));
    };
    EXPECT_GE(be32(16), 760u);
    EXPECT_GE(be32(20), 560u);
}

TEST_F(Program, ReportFailsBeforeMeasuringWhenAFileExistsAlready)
{
    QTemporaryDir scratch;
    ASSERT_TRUE(scratch.isValid());
    const QDir dir(scratch.path());
    for (const char *existing : {"noise-comparison.png", "noise-comparison.csv", "noise-comparison.json"}) {
        const QString path = dir.filePath(QString::fromUtf8(existing));
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write("mine");
        file.close();
        // A device that does not exist: the check comes before the devices
        // are even looked for, so the answer is the report's (2), not the
        // device's (3), and nothing is measured or printed.
        for (const QString &second : {kIn2, QStringLiteral("No Such Input")}) {
            const Outcome r = Hushgauge({QStringLiteral("--measure"), kIn1, second, QStringLiteral("--seconds"),
                                         QStringLiteral("1"), QStringLiteral("--report"), scratch.path()},
                                        RuntimeDir(scratch));
            EXPECT_EQ(r.code, 2) << existing << r.err.toStdString();
            EXPECT_EQ(r.out, QString()) << existing;
            EXPECT_EQ(r.err.toStdString(), "hushgauge: the report file exists already: " + path.toStdString() +
                                               "\n--report never replaces a file: remove it or name another folder.\n");
        }
        // Left as it was, and no other report file written beside it.
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        EXPECT_EQ(file.readAll(), QByteArray("mine"));
        file.close();
        EXPECT_EQ(dir.entryList(QDir::Files).size(), 1)
            << dir.entryList(QDir::Files).join(QLatin1Char(' ')).toStdString();
        ASSERT_TRUE(QFile::remove(path));
    }
    // A folder that is a file cannot be made: a usage error too.
    QFile plain(dir.filePath(QStringLiteral("plain")));
    ASSERT_TRUE(plain.open(QIODevice::WriteOnly));
    plain.close();
    const Outcome r = Hushgauge({QStringLiteral("--measure"), kIn1, kIn2, QStringLiteral("--report"), plain.fileName()},
                                RuntimeDir(scratch));
    EXPECT_EQ(r.code, 2);
    EXPECT_EQ(r.out, QString());
    EXPECT_TRUE(r.err.startsWith(QStringLiteral("hushgauge: cannot make the report folder: "))) << r.err.toStdString();
}

TEST(ProgramWithStoppedServer, MeasureSaysThatTheServerDoesNotAnswerWithinTwoSeconds)
{
    ASSERT_FALSE(hg::signals::pulse_dir().empty()) << "run under scripts/with-servers";
    hg::signals::ContinueServerOnExit continueOnExit;
    ASSERT_TRUE(hg::signals::stop_server());
    const auto start = std::chrono::steady_clock::now();
    const Outcome r = Hushgauge({QStringLiteral("--measure"), QStringLiteral("0"), QStringLiteral("1")});
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_EQ(r.code, 3) << r.err.toStdString();
    EXPECT_EQ(r.out, QString());
    EXPECT_EQ(r.err.toStdString(), "The sound server does not answer (BASS error code: 14).\n");
    EXPECT_LT(seconds, 2.0);
    // Once it answers again, so does the program.
    ASSERT_TRUE(hg::signals::continue_server());
    const Outcome list = Hushgauge({QStringLiteral("--list-devices")});
    EXPECT_EQ(list.code, 0);
    EXPECT_TRUE(list.out.startsWith(QStringLiteral("0\tHushgauge Test Input 1\n"))) << list.out.toStdString();
}

TEST(ProgramWithoutServer, ListsNothingAndSucceeds)
{
    const std::map<std::string, std::string> env{{"PULSE_SERVER", "unix:/nonexistent/hushgauge/native"}};
    const Outcome r = Hushgauge({QStringLiteral("--list-devices")}, env);
    EXPECT_EQ(r.code, 0) << r.err.toStdString();
    EXPECT_EQ(r.out, QString());

    // And a measurement then has no device to open.
    const Outcome m = Hushgauge({QStringLiteral("--measure"), QStringLiteral("0"), QStringLiteral("1")}, env);
    EXPECT_EQ(m.code, 3);
}

} // namespace
