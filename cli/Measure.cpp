// Device listing and the measurement of two inputs (see Measure.h). Main
// thread; PeakHoldDSP and NoiseAnalysisDSP run on the capture library's
// thread.
#include "cli/Measure.h"

#include "cli/AnalysisFeed.h"
#include "cli/Report.h"
#include "cli/ReportPicture.h"

#include "measure/DeviceErrors.h"
#include "audio/hushcapture.h"
#include "measure/core/DecimalSeparator.h"
#include "measure/core/InputCapture.h"
#include "measure/core/NewFile.h"
#include "measure/core/Readout.h"

#include "measure/analysis/NoiseAnalysis.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QTimer>

#include <array>
#include <atomic>
#include <cmath>
#include <memory>

namespace hg {

namespace {

// One input of the measurement: the device asked for, its capture as the
// window keeps it (channel and held peak and average, see InputCapture), and
// the noise analysis (fed on the capture thread by NoiseAnalysisDSP; the
// main thread reads only its Frames() until BASS_Free has returned, and the
// rest after).
struct Input {
    int device = -1;
    QString name;
    InputCapture capture;
    std::unique_ptr<NoiseAnalysis> analysis;
};

// Opens the device and starts capturing on it, as the window's device
// choice does, with the noise analysis fed after the peak hold (it only
// reads the samples); on failure prints the window's error text and
// returns false.
bool OpenInput(Input &in, std::FILE *err)
{
    const InputCapture::OpenResult opened = in.capture.Open(in.device, {NoiseAnalysisDSP, in.analysis.get(), -1});
    if (opened)
        return true;
    const DeviceError kind = opened.failed == InputCapture::Step::Init ? DeviceError::Init : DeviceError::Start;
    PrintText(err, DeviceErrorText(kind, in.name, opened.code) + QLatin1Char('\n'));
    return false;
}

// Writes a report file that must not exist yet; on failure prints why.
bool WriteReportFile(const QString &path, const QByteArray &bytes, std::FILE *err)
{
    QString why;
    if (WriteNewFile(path, bytes, why))
        return true;
    PrintText(err, QStringLiteral("Cannot write the report file %1: %2\n").arg(path, why));
    return false;
}

} // namespace

void PrintText(std::FILE *to, const QString &text)
{
    const QByteArray utf8 = text.toUtf8();
    std::fwrite(utf8.constData(), 1, static_cast<std::size_t>(utf8.size()), to);
    std::fflush(to);
}

QStringList CaptureDeviceNames()
{
    QStringList names;
    BASS_DEVICEINFO info{};
    for (DWORD i = 0; BASS_RecordGetDeviceInfo(i, &info); ++i)
        names.append(QString::fromUtf8(info.name ? info.name : ""));
    return names;
}

QString DeviceListText()
{
    BASS_Init(0, 44100, 0, nullptr, nullptr);
    const QStringList names = CaptureDeviceNames();
    BASS_Free();
    QString text;
    for (qsizetype i = 0; i < names.size(); ++i)
        text += QString::number(i) + QLatin1Char('\t') + names[i] + QLatin1Char('\n');
    return text;
}

std::optional<ReportPaths> PrepareReportFolder(const QString &folder, std::FILE *err)
{
    if (!QDir().mkpath(folder) || !QFileInfo(folder).isDir()) {
        PrintText(err, QStringLiteral("hushgauge: cannot make the report folder: ") + folder + QLatin1Char('\n'));
        return std::nullopt;
    }
    const ReportPaths paths = ReportPathsFor(folder.toStdString(), true);
    for (const std::string &path : {paths.png, paths.csv, paths.json}) {
        const QString file = QString::fromStdString(path);
        // A dangling symbolic link counts too: writing would follow it.
        if (QFileInfo::exists(file) || QFileInfo(file).isSymLink()) {
            PrintText(err, QStringLiteral("hushgauge: the report file exists already: ") + file +
                               QStringLiteral("\n--report never replaces a file: remove it or name another folder.\n"));
            return std::nullopt;
        }
    }
    return paths;
}

int MeasureInputs(const CommandLineRequest &r, std::FILE *out, std::FILE *err)
{
    // The report's folder and files are settled before anything is
    // measured: a report that could not be written would waste the run.
    ReportPaths reportPaths;
    if (!r.reportFolder.isEmpty()) {
        const std::optional<ReportPaths> paths = PrepareReportFolder(r.reportFolder, err);
        if (!paths)
            return kExitUsage;
        reportPaths = *paths;
    }

    // The window starts the library without an output device; a failure is
    // not examined there (the listing then is empty). Here a server that is
    // there but does not answer is said as such: its devices cannot even
    // be listed, and "no such device" would point the wrong way.
    if (!BASS_Init(0, 44100, 0, nullptr, nullptr) && BASS_ErrorGetCode() == BASS_ERROR_TIMEOUT) {
        PrintText(err, QStringLiteral("%1 (BASS error code: %2).\n")
                           .arg(QString::fromUtf8(HG_ErrorSummary(BASS_ERROR_TIMEOUT)))
                           .arg(BASS_ERROR_TIMEOUT));
        BASS_Free();
        return kExitDevice;
    }
    const QStringList names = CaptureDeviceNames();

    std::array<Input, 2> inputs;
    const QString wanted[2] = {r.deviceA, r.deviceB};
    for (int i = 0; i < 2; ++i) {
        const std::optional<int> d = ResolveDevice(wanted[i], names);
        if (!d) {
            PrintText(err, QStringLiteral("No capture device has the number or name: ") + wanted[i] +
                               QStringLiteral("\n(hushgauge --list-devices lists them.)\n"));
            BASS_Free();
            return kExitDevice;
        }
        inputs[i].device = *d;
        inputs[i].name = names[*d];
    }
    // The capture volumes, read once before the measurement: a comparison
    // at unequal gain is warned of at once, not after S seconds.
    std::array<InputResult, 2> results;
    for (std::size_t i = 0; i < 2; ++i) {
        float volume = 0.0f;
        if (BASS_RecordGetVolume(static_cast<DWORD>(inputs[i].device), &volume) && std::isfinite(volume))
            results[i].volume = volume;
    }
    if (const QString warning = VolumeWarning(results); !warning.isEmpty())
        PrintText(err, warning + QLatin1Char('\n'));

    // Room for the levels of every block of the run and of the grace time.
    for (Input &in : inputs)
        in.analysis = std::make_unique<NoiseAnalysis>(r.seconds + kGraceSeconds + 1.0);
    for (Input &in : inputs)
        if (!OpenInput(in, err)) {
            BASS_Free();
            return kExitDevice;
        }

    // The window's timer tick: raise both held averages every 20 ms. The
    // first tick at or after the end that finds both analyses fed with the
    // run's length of audio (or, should a source deliver slower than real
    // time, the first after kGraceSeconds more), or the first one that
    // finds a capture stopped, is the last one; its held values are the
    // result, each peak read once so that texts and verdict agree.
    QElapsedTimer clock;
    QTimer timer;
    double ranSeconds = r.seconds;
    timer.setInterval(20);
    const qint64 endMs = static_cast<qint64>(std::ceil(r.seconds * 1000.0));
    const qint64 lastMs = endMs + static_cast<qint64>(kGraceSeconds * 1000.0);
    const auto runFrames = static_cast<std::uint64_t>(std::ceil(r.seconds * NoiseAnalysis::kSampleRate));
    // When both captures had delivered their first audio: a server starts a
    // capture some milliseconds after it was asked to (PipeWire about a
    // tenth of a second), and that wait is no part of the run.
    qint64 deliveringMs = -1;
    QObject::connect(&timer, &QTimer::timeout, [&] {
        // Until a capture holds a whole spectrum block the read fails and
        // the held average stays as it is, as in the window.
        for (Input &in : inputs)
            in.capture.RaiseAverage();
        // A capture that stopped (its source or the server went away) ends
        // the measurement at once: it can no longer be completed.
        const bool lost = !inputs[0].capture.Capturing() || !inputs[1].capture.Capturing();
        const qint64 elapsed = clock.elapsed();
        if (deliveringMs < 0 && inputs[0].analysis->Frames() > 0 && inputs[1].analysis->Frames() > 0)
            deliveringMs = elapsed;
        const bool fed = inputs[0].analysis->Frames() >= runFrames && inputs[1].analysis->Frames() >= runFrames;
        if (!lost && (elapsed < endMs || (!fed && elapsed < lastMs)))
            return;
        timer.stop();
        // A run that a lost input ended early is as long as it lasted once
        // both inputs delivered: the other input's capture is then not
        // "short".
        ranSeconds =
            lost ? std::min(r.seconds, static_cast<double>(elapsed - std::max<qint64>(deliveringMs, 0)) / 1000.0)
                 : r.seconds;
        for (std::size_t i = 0; i < 2; ++i) {
            results[i].peak = inputs[i].capture.Peak.load(std::memory_order_relaxed);
            results[i].average = inputs[i].capture.Average;
            results[i].lost = !inputs[i].capture.Capturing();
        }
        QCoreApplication::quit();
    });
    clock.start();
    timer.start();
    QCoreApplication::exec();

    // Stops both captures: no DSP routine runs after this, so the analyses
    // are read on this thread from here on.
    BASS_Free();
    for (std::size_t i = 0; i < 2; ++i) {
        results[i].device = inputs[i].name;
        results[i].deviceNumber = inputs[i].device;
        results[i].measured = ReportInputFrom(*inputs[i].analysis);
        results[i].summary = Summarize(*inputs[i].analysis);
    }

    const std::string sep = CurrentDecimalSeparator();
    if (r.json)
        PrintText(out, QString::fromUtf8(JsonReport(results, r.seconds, ranSeconds, sep)));
    else
        PrintText(out, PlainReport(results, ranSeconds, sep));
    PrintText(err, ComparisonWarnings(results, ranSeconds, sep));

    int code = kExitDone;
    for (std::size_t i = 0; i < 2; ++i)
        if (results[i].lost) {
            PrintText(err, QStringLiteral("Input %1 stopped capturing during the measurement: ").arg(i + 1) +
                               results[i].device + QLatin1Char('\n'));
            code = kExitDevice;
        }

    if (!r.reportFolder.isEmpty()) {
        const ReportData data = ReportDataOf(results, r.seconds, ranSeconds, sep);
        const QByteArray png = ReportPicturePng(data, CompareInputs(results, ranSeconds, true, sep), sep);
        if (png.isEmpty()) {
            PrintText(err, QStringLiteral("Cannot make the report's picture.\n"));
            return kExitReport;
        }
        if (!WriteReportFile(QString::fromStdString(reportPaths.png), png, err) ||
            !WriteReportFile(QString::fromStdString(reportPaths.csv), QByteArray::fromStdString(ReportCsv(data)),
                             err) ||
            !WriteReportFile(QString::fromStdString(reportPaths.json), QByteArray::fromStdString(ReportJson(data)),
                             err))
            return kExitReport;
    }
    return code;
}

} // namespace hg
