// The compare window (see CompareWindow.h). Window thread only.
#include "CompareWindow.h"

#include "CaptureTap.h"
#include "ErrorBox.h"
#include "SpectrumPlot.h"
#include "measure/core/DecimalSeparator.h"
#include "measure/core/NewFile.h"

#include <QBuffer>
#include <QCloseEvent>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QSaveFile>
#include <QScreen>
#include <QSpinBox>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace {

constexpr std::size_t kFrameSamples = hg::NoiseAnalysis::kChannels;
// A run that has not got its frames by then, and whose unfinished inputs
// have delivered nothing for kStalledMs, ends with what it has (the
// comparison then warns of the short capture). A run that is slow but goes
// on is never cut short.
constexpr double kLateFactor = 1.5;
constexpr qint64 kLateMs = 3000;
constexpr qint64 kStalledMs = 2000;

QString Text(const std::string &s)
{
    return QString::fromStdString(s);
}

QString LevelText(const hg::Level &level, const std::string &sep)
{
    if (level.blocks == 0 || std::isnan(level.dBFS))
        return QStringLiteral("\u2013");
    if (std::isinf(level.dBFS))
        return QStringLiteral("digital silence");
    QString t = Text(hg::FormatDecimal(level.dBFS, 2, sep)) + QStringLiteral(" dBFS");
    if (std::isfinite(level.ci95Low) && std::isfinite(level.ci95High))
        t += QStringLiteral("  (") + Text(hg::FormatDecimal(level.ci95Low, 2, sep)) + QStringLiteral(" to ") +
             Text(hg::FormatDecimal(level.ci95High, 2, sep)) + QStringLiteral(")");
    return t;
}

QString DifferenceText(const hg::LevelDifference &d, const std::string &sep)
{
    if (!d.known)
        return QStringLiteral("\u2013");
    return (d.dB > 0 ? QStringLiteral("+") : QString()) + Text(hg::FormatDecimal(d.dB, 2, sep)) +
           QStringLiteral(" dB  (") + Text(hg::FormatDecimal(d.ci95Low, 2, sep)) + QStringLiteral(" to ") +
           Text(hg::FormatDecimal(d.ci95High, 2, sep)) + QStringLiteral(")");
}

QString PeakText(float peak, const std::string &sep)
{
    if (!(peak > 0))
        return QStringLiteral("-inf dBFS");
    return Text(hg::FormatDecimal(20.0 * std::log10(static_cast<double>(peak)), 1, sep)) + QStringLiteral(" dBFS");
}

bool CapturesInOurFormat(HRECORD channel)
{
    BASS_CHANNELINFO info{};
    return BASS_ChannelGetInfo(channel, &info) && info.freq == 48000 && info.chans == 2 &&
           (info.flags & BASS_SAMPLE_FLOAT) != 0;
}

} // namespace

TFormCompare::TFormCompare(std::function<std::array<TPickedInput, 2>()> picked, QWidget *parent)
    : QWidget(parent, Qt::Window), FPicked(std::move(picked))
{
    for (auto &a : FAnalysis)
        a = std::make_unique<hg::NoiseAnalysis>();
    FBuffer.resize(48000 * kFrameSamples);
    BuildControls();
    FTimer = new QTimer(this);
    FTimer->setInterval(50);
    connect(FTimer, &QTimer::timeout, this, &TFormCompare::Tick);
    FTimer->start();
    UpdateInputs();
}

TFormCompare::~TFormCompare()
{
    EndRun();
}

void TFormCompare::BuildControls()
{
    setObjectName(QStringLiteral("FormCompare"));
    setWindowTitle(QStringLiteral("Compare inputs \u2013 Hushgauge"));
    auto *outer = new QVBoxLayout(this);

    auto *controls = new QHBoxLayout;
    controls->addWidget(new QLabel(QStringLiteral("Duration:"), this));
    SpinDuration = new QSpinBox(this);
    SpinDuration->setObjectName(QStringLiteral("SpinDuration"));
    SpinDuration->setRange(kMinSeconds, kMaxSeconds);
    SpinDuration->setValue(kDefaultSeconds);
    SpinDuration->setSuffix(QStringLiteral(" s"));
    controls->addWidget(SpinDuration);
    ButtonStart = new QPushButton(QStringLiteral("Start"), this);
    ButtonStart->setObjectName(QStringLiteral("ButtonStart"));
    ButtonCancel = new QPushButton(QStringLiteral("Cancel"), this);
    ButtonCancel->setObjectName(QStringLiteral("ButtonCancel"));
    ButtonCancel->setEnabled(false);
    ProgressRun = new QProgressBar(this);
    ProgressRun->setObjectName(QStringLiteral("ProgressRun"));
    ProgressRun->setRange(0, 1000);
    ProgressRun->setValue(0);
    ProgressRun->setFormat(QString());
    ProgressRun->setTextVisible(true);
    ButtonSave = new QPushButton(QStringLiteral("Save report..."), this);
    ButtonSave->setObjectName(QStringLiteral("ButtonSave"));
    ButtonSave->setEnabled(false);
    controls->addWidget(ButtonStart);
    controls->addWidget(ProgressRun, 1);
    controls->addWidget(ButtonCancel);
    controls->addWidget(ButtonSave);
    outer->addLayout(controls);

    for (int i = 0; i < 2; ++i) {
        LabelInput[i] = new QLabel(this);
        LabelInput[i]->setObjectName(QStringLiteral("LabelInput%1").arg(i + 1));
        outer->addWidget(LabelInput[i]);
    }

    Results = new QWidget(this);
    Results->setObjectName(QStringLiteral("Results"));
    Results->setAutoFillBackground(true);
    auto *results = new QVBoxLayout(Results);
    auto *table = new QGridLayout;
    const QString columns[3] = {QStringLiteral("Input 1"), QStringLiteral("Input 2"),
                                QStringLiteral("Difference (1 \u2212 2)")};
    const QString rows[4] = {QStringLiteral("Z (20 Hz to 20 kHz)"), QStringLiteral("A-weighted"),
                             QStringLiteral("ITU-R 468 (RMS detector)"), QStringLiteral("Held peak")};
    QFont bold = font();
    bold.setBold(true);
    for (int c = 0; c < 3; ++c) {
        auto *h = new QLabel(columns[c], Results);
        h->setFont(bold);
        table->addWidget(h, 0, c + 1);
    }
    for (int r = 0; r < 4; ++r) {
        auto *h = new QLabel(rows[r], Results);
        h->setFont(bold);
        table->addWidget(h, r + 1, 0);
        for (int c = 0; c < 3; ++c) {
            Cells[r][c] = new QLabel(Results);
            Cells[r][c]->setObjectName(QStringLiteral("Cell%1%2").arg(r).arg(c));
            Cells[r][c]->setTextInteractionFlags(Qt::TextSelectableByMouse);
            table->addWidget(Cells[r][c], r + 1, c + 1);
        }
    }
    table->setHorizontalSpacing(18);
    results->addLayout(table);
    LabelVerdict = new QLabel(Results);
    LabelVerdict->setObjectName(QStringLiteral("LabelVerdict"));
    LabelVerdict->setFont(bold);
    LabelVerdict->setWordWrap(true);
    results->addWidget(LabelVerdict);
    LabelWarnings = new QLabel(Results);
    LabelWarnings->setObjectName(QStringLiteral("LabelWarnings"));
    LabelWarnings->setWordWrap(true);
    results->addWidget(LabelWarnings);
    Plot = new TSpectrumPlot(Results);
    Plot->setObjectName(QStringLiteral("Plot"));
    results->addWidget(Plot, 1);
    outer->addWidget(Results, 1);

    LabelStatus = new QLabel(this);
    LabelStatus->setObjectName(QStringLiteral("LabelStatus"));
    LabelStatus->setWordWrap(true);
    outer->addWidget(LabelStatus);

    connect(ButtonStart, &QPushButton::clicked, this, &TFormCompare::Start);
    connect(ButtonCancel, &QPushButton::clicked, this, &TFormCompare::Cancel);
    connect(ButtonSave, &QPushButton::clicked, this, &TFormCompare::SaveReport);
    ClearResults();
    resize(760, 640);
}

void TFormCompare::PlaceBeside(const QWidget *main)
{
    const QRect m = main->frameGeometry();
    QScreen *screen = main->screen() ? main->screen() : QGuiApplication::primaryScreen();
    const QRect s = screen ? screen->availableGeometry() : QRect(m.topLeft(), QSize(4096, 4096));
    const QSize own = frameGeometry().size().expandedTo(size());
    int x = m.right() + 1 + 8;
    if (x + own.width() > s.right() + 1)
        x = m.left() - 8 - own.width();
    x = std::clamp(x, s.left(), std::max(s.left(), s.right() + 1 - own.width()));
    const int y = std::clamp(m.top(), s.top(), std::max(s.top(), s.bottom() + 1 - own.height()));
    move(x, y);
}

void TFormCompare::UpdateInputs()
{
    const std::array<TPickedInput, 2> picked = FPicked();
    bool ready = true;
    for (std::size_t i = 0; i < 2; ++i) {
        const QString prefix = QStringLiteral("Input %1: ").arg(i + 1);
        QString state;
        const HRECORD channel = FRunning ? FRun[i].channel : picked[i].channel;
        BASS_DEVICEINFO info{};
        const int device = FRunning ? FRun[i].device : picked[i].device;
        const QString name = device >= 0 && BASS_RecordGetDeviceInfo(static_cast<DWORD>(device), &info) && info.name
                                 ? QString::fromUtf8(info.name)
                                 : QString();
        if (channel == 0) {
            state = QStringLiteral("not picked (choose a device in the main window)");
            ready = false;
        } else if (FRunning && FRun[i].lost) {
            state = name + QStringLiteral(": lost during the run");
        } else if (BASS_ChannelIsActive(channel) != BASS_ACTIVE_PLAYING) {
            state = name + QStringLiteral(": not capturing (lost); pick it again in the main window");
            ready = false;
        } else if (!CapturesInOurFormat(channel)) {
            state = name + QStringLiteral(": capturing in a format the analysis does not take");
            ready = false;
        } else {
            state = name + QStringLiteral(": capturing");
        }
        const QString text = prefix + state;
        if (LabelInput[i]->text() != text)
            LabelInput[i]->setText(text);
    }
    ButtonStart->setEnabled(!FRunning && ready);
    if (!FRunning && !ready && !FReport)
        LabelStatus->setText(QStringLiteral("Start waits until both inputs capture."));
    else if (!FRunning && ready && LabelStatus->text() == QStringLiteral("Start waits until both inputs capture."))
        LabelStatus->setText(QStringLiteral("Provide silence to both inputs, at equal gain, then Start."));
}

void TFormCompare::Start()
{
    if (FRunning)
        return;
    UpdateInputs();
    if (!ButtonStart->isEnabled())
        return;
    const std::array<TPickedInput, 2> picked = FPicked();
    std::array<hg::CaptureTap *, 2> taps{};
    for (std::size_t i = 0; i < 2; ++i) {
        taps[i] = hg::CaptureTap::For(picked[i].channel);
        if (!taps[i]) {
            ShowErrorBox(QStringLiteral("Cannot measure Input %1: the capture does not take another routine "
                                        "(error code %2).")
                             .arg(i + 1)
                             .arg(BASS_ErrorGetCode()));
            return;
        }
    }
    ClearResults();
    FReport.reset();
    FSeconds = SpinDuration->value();
    FTargetFrames = static_cast<std::uint64_t>(FSeconds) * 48000u;
    for (std::size_t i = 0; i < 2; ++i) {
        RunInput &r = FRun[i];
        r = RunInput{};
        r.tap = taps[i];
        r.tap->InUse = true;
        r.channel = picked[i].channel;
        r.device = picked[i].device;
        BASS_DEVICEINFO info{};
        if (r.device >= 0 && BASS_RecordGetDeviceInfo(static_cast<DWORD>(r.device), &info)) {
            r.name = info.name ? info.name : "";
            r.source = info.driver ? info.driver : "";
        }
        if (r.source.empty() && r.device >= 0)
            r.source = "device " + std::to_string(r.device);
        float volume = 0;
        if (r.device >= 0 && BASS_RecordGetVolume(static_cast<DWORD>(r.device), &volume))
            r.volume = volume;
        FAnalysis[i]->Reset();
        r.droppedSeen = r.tap->DroppedFrames();
        r.tap->Start();
    }
    FRunning = true;
    FClock.start();
    FLastProgress.start();
    SpinDuration->setEnabled(false);
    ButtonCancel->setEnabled(true);
    ButtonSave->setEnabled(false);
    ProgressRun->setValue(0);
    ProgressRun->setFormat(QStringLiteral("%1 s left").arg(FSeconds));
    LabelStatus->setText(QStringLiteral("Measuring..."));
    UpdateInputs();
}

void TFormCompare::Drain(std::size_t i)
{
    RunInput &r = FRun[i];
    for (;;) {
        const std::size_t n = r.tap->Pop(FBuffer.data(), FBuffer.size());
        if (n == 0)
            return;
        const std::uint64_t wanted = (FTargetFrames - std::min(FTargetFrames, r.fed)) * kFrameSamples;
        const std::size_t use = static_cast<std::size_t>(std::min<std::uint64_t>(wanted, n));
        if (use > 0) {
            FAnalysis[i]->Add(FBuffer.data(), use);
            r.fed += use / kFrameSamples;
        }
    }
}

void TFormCompare::CountDropped(std::size_t i)
{
    // A block is dropped only when the ring is full, that is when a whole
    // ring of audio has come in since the last drain, which fed everything
    // before it. So the drop lies beyond fed + the ring's frames: within the
    // measured audio only when that is short of the run's frames. Called
    // before each drain.
    RunInput &r = FRun[i];
    const std::uint64_t dropped = r.tap->DroppedFrames();
    if (dropped == r.droppedSeen)
        return;
    constexpr std::uint64_t kRingFrames = hg::CaptureTap::kRingSamples / kFrameSamples;
    if (r.fed + kRingFrames < FTargetFrames)
        r.missing += dropped - r.droppedSeen;
    r.droppedSeen = dropped;
}

void TFormCompare::Tick()
{
    if (!FRunning) {
        UpdateInputs();
        return;
    }
    bool done = true;
    bool progress = false;
    std::uint64_t least = FTargetFrames;
    for (std::size_t i = 0; i < 2; ++i) {
        RunInput &r = FRun[i];
        const std::uint64_t fedBefore = r.fed;
        // Whether it still captures is read before the ring is drained, so
        // that nothing it captured before it stopped is left behind.
        const bool active = BASS_ChannelIsActive(r.channel) == BASS_ACTIVE_PLAYING;
        CountDropped(i);
        Drain(i);
        if (!active && r.fed < FTargetFrames)
            r.lost = true;
        progress = progress || r.fed != fedBefore;
        if (r.fed < FTargetFrames && !r.lost) {
            done = false;
            least = std::min(least, r.fed);
        }
    }
    if (progress)
        FLastProgress.restart();
    const qint64 lateMs = static_cast<qint64>(FSeconds * 1000.0 * kLateFactor) + kLateMs;
    if (done || (FClock.elapsed() > lateMs && FLastProgress.elapsed() > kStalledMs)) {
        Finish();
        return;
    }
    ProgressRun->setValue(static_cast<int>(least * 1000 / FTargetFrames));
    const auto left = static_cast<long long>(std::ceil(static_cast<double>(FTargetFrames - least) / 48000.0));
    ProgressRun->setFormat(QStringLiteral("%1 s left").arg(left));
    UpdateInputs();
}

void TFormCompare::EndRun()
{
    for (RunInput &r : FRun)
        if (r.tap) {
            r.tap->Stop();
            r.tap->InUse = false;
        }
    FRunning = false;
    if (SpinDuration) {
        SpinDuration->setEnabled(true);
        ButtonCancel->setEnabled(false);
    }
}

void TFormCompare::Finish()
{
    // The taps stop first, then what they copied before is measured.
    for (std::size_t i = 0; i < 2; ++i) {
        FRun[i].tap->Stop();
        CountDropped(i);
        Drain(i);
    }
    std::array<hg::InputSummary, 2> summaries;
    std::array<hg::InputConditions, 2> conditions;
    std::vector<std::string> extra[2]; // per separator: '.' and the locale's
    const std::string sep = hg::CurrentDecimalSeparator();
    hg::ReportData report;
    report.seconds = FSeconds;
    for (std::size_t i = 0; i < 2; ++i) {
        RunInput &r = FRun[i];
        summaries[i] = hg::Summarize(*FAnalysis[i]);
        conditions[i].source = r.source;
        // The comparison's texts name the volume as the sound settings and
        // the command line show it: the server's percent, whose scale is
        // cubic (its 50 % is a linear 0.125).
        if (r.volume)
            conditions[i].volume = std::cbrt(*r.volume);
        conditions[i].lost = r.lost;
        const std::uint64_t dropped = r.missing;
        if (dropped > 0) {
            // Blocks that found the ring full are missing from the middle
            // of the measured audio.
            const auto warn = [&](const std::string &s) {
                return "Input " + std::to_string(i + 1) + ": " + hg::FormatDecimal(dropped / 48000.0, 2, s) +
                       " s of audio could not be taken in time and are missing; measure again.";
            };
            extra[0].push_back(warn("."));
            extra[1].push_back(warn(sep));
        }
        hg::ReportInput &in = report.inputs[i];
        in = hg::ReportInputFrom(*FAnalysis[i]);
        in.device = r.name;
        in.deviceNumber = r.device;
        in.volume = r.volume;
        in.complete = !r.lost && dropped == 0 && r.fed >= FTargetFrames;
    }
    const std::array<TPickedInput, 2> picked = FPicked();
    for (std::size_t i = 0; i < 2; ++i)
        if (picked[i].channel == FRun[i].channel)
            report.inputs[i].readout = picked[i].readout.toStdString();
    report.comparison = hg::Compare(summaries, conditions, FSeconds, ".");
    hg::ComparisonResult display = hg::Compare(summaries, conditions, FSeconds, sep);
    report.comparison.warnings.insert(report.comparison.warnings.end(), extra[0].begin(), extra[0].end());
    display.warnings.insert(display.warnings.end(), extra[1].begin(), extra[1].end());
    EndRun();
    FReport = std::move(report);
    ShowResults(summaries, display);
    ProgressRun->setValue(1000);
    ProgressRun->setFormat(QStringLiteral("done"));
    ButtonSave->setEnabled(true);
    LabelStatus->setText(QStringLiteral("Measured %1 s.").arg(FSeconds));
    UpdateInputs();
}

void TFormCompare::Cancel()
{
    if (!FRunning)
        return;
    EndRun();
    for (std::size_t i = 0; i < 2; ++i)
        while (FRun[i].tap->Pop(FBuffer.data(), FBuffer.size()) > 0) {
        }
    ProgressRun->setValue(0);
    ProgressRun->setFormat(QString());
    LabelStatus->setText(QStringLiteral("Cancelled."));
    UpdateInputs();
}

void TFormCompare::ClearResults()
{
    for (auto &row : Cells)
        for (QLabel *c : row)
            c->setText(QStringLiteral("\u2013"));
    LabelVerdict->setText(QStringLiteral("No measurement yet."));
    LabelWarnings->clear();
    Plot->Clear();
}

void TFormCompare::ShowResults(const std::array<hg::InputSummary, 2> &summaries, const hg::ComparisonResult &display)
{
    const std::string sep = hg::CurrentDecimalSeparator();
    for (std::size_t w = 0; w < hg::kWeightingCount; ++w) {
        for (std::size_t i = 0; i < 2; ++i)
            Cells[w][i]->setText(LevelText(summaries[i].levels[w], sep));
        Cells[w][2]->setText(DifferenceText(display.differences[w], sep));
    }
    for (std::size_t i = 0; i < 2; ++i)
        Cells[3][i]->setText(PeakText(summaries[i].peak, sep));
    Cells[3][2]->setText(QString());
    LabelVerdict->setText(Text(display.verdict));
    QStringList warnings;
    for (const std::string &w : display.warnings)
        warnings << QStringLiteral("\u26A0 ") + Text(w);
    LabelWarnings->setText(warnings.isEmpty() ? QStringLiteral("No warnings.") : warnings.join(QLatin1Char('\n')));
    Plot->SetSpectra(FReport->inputs[0].spectrumDensity, FReport->inputs[1].spectrumDensity, hg::NoiseAnalysis::kBinHz);
}

void TFormCompare::SaveReport()
{
    if (!FReport)
        return;
    QString chosen;
    if (AskReportPath)
        chosen = AskReportPath();
    else
        chosen = QFileDialog::getSaveFileName(this, QStringLiteral("Save report"),
                                              QDir::home().filePath(QString::fromLatin1(hg::kReportBaseName)),
                                              QStringLiteral("Report: PNG, CSV and JSON (*.json *.csv *.png)"), nullptr,
                                              QFileDialog::DontConfirmOverwrite);
    if (chosen.isEmpty())
        return;
    const hg::ReportPaths paths = hg::ReportPathsFor(chosen.toStdString(), QFileInfo(chosen).isDir());
    const QString files[3] = {Text(paths.png), Text(paths.csv), Text(paths.json)};
    QStringList existing;
    for (const QString &f : files)
        if (QFileInfo::exists(f))
            existing << f;
    bool replace = false;
    if (!existing.isEmpty()) {
        if (ConfirmReplace)
            replace = ConfirmReplace(existing);
        else
            replace = QMessageBox::question(this, QStringLiteral("Save report"),
                                            QStringLiteral("These files exist already:\n%1\n\nReplace them?")
                                                .arg(existing.join(QLatin1Char('\n'))),
                                            QMessageBox::Yes | QMessageBox::No, QMessageBox::No) == QMessageBox::Yes;
        if (!replace)
            return;
    }
    QByteArray png;
    {
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        if (!Results->grab().toImage().save(&buffer, "PNG")) {
            ShowErrorBox(QStringLiteral("Cannot make the report's picture."));
            return;
        }
    }
    const QByteArray texts[2] = {QByteArray::fromStdString(hg::ReportCsv(*FReport)),
                                 QByteArray::fromStdString(hg::ReportJson(*FReport))};
    if (!WriteFile(files[0], png, replace) || !WriteFile(files[1], texts[0], replace) ||
        !WriteFile(files[2], texts[1], replace))
        return;
    LabelStatus->setText(QStringLiteral("Report saved: %1, %2, %3").arg(files[0], files[1], files[2]));
}

bool TFormCompare::WriteFile(const QString &path, const QByteArray &bytes, bool replace)
{
    QString error;
    if (replace) {
        // Written whole or not at all; the old file stays until then.
        QSaveFile file(path);
        if (file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size() && file.commit())
            return true;
        error = file.errorString();
    } else {
        // Never over a file that appeared since the check.
        if (hg::WriteNewFile(path, bytes, error))
            return true;
    }
    ShowErrorBox(QStringLiteral("Cannot write the report file %1: %2").arg(path, error));
    return false;
}

void TFormCompare::ShowErrorBox(const QString &text)
{
    hg::ShowErrorBox(this, ShowError, text);
}

void TFormCompare::closeEvent(QCloseEvent *event)
{
    Cancel();
    QWidget::closeEvent(event);
}
