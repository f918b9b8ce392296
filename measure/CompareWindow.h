// The compare window: measures the noise of the two inputs picked in the
// main window over a chosen duration (Z, A and 468 levels with their 95 %
// intervals, held peaks, the differences and the verdict with its
// warnings), plots both spectra and saves a report (PNG, CSV, JSON). A
// non-modal window of its own beside the main window. Window thread only;
// the samples come from the capture thread through CaptureTap's rings,
// which a timer here drains into one NoiseAnalysis per input.
#pragma once

#include "audio/hushcapture.h"
#include "measure/analysis/Comparison.h"
#include "measure/analysis/NoiseAnalysis.h"
#include "measure/analysis/Report.h"
#include "measure/core/InputCapture.h"

#include <QElapsedTimer>
#include <QWidget>

#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QLabel;
class QProgressBar;
class QPushButton;
class QSpinBox;
class QTimer;
class TSpectrumPlot;
namespace hg {
class CaptureTap;
}

// An input as the main window has it picked.
struct TPickedInput {
    HRECORD channel = 0;                      // 0: not picked (or its start failed)
    int device = hg::InputCapture::kNoDevice; // its device number; below 0: none
    QString readout;                          // the main window's readout text

    // The pick that `input` holds now, with its readout text.
    static TPickedInput Of(const hg::InputCapture &input, const QString &readout)
    {
        return {input.Channel, input.Device, readout};
    }
};

class TFormCompare : public QWidget {
    Q_OBJECT
public:
    // `picked` gives the main window's two inputs whenever it is asked.
    explicit TFormCompare(std::function<std::array<TPickedInput, 2>()> picked, QWidget *parent = nullptr);
    // Ends a run that is going (its taps are switched off).
    ~TFormCompare() override;

    // Moves the window beside `main` (to its right, or to its left where
    // the screen ends), within the screen.
    void PlaceBeside(const QWidget *main);

    static constexpr int kMinSeconds = 5;
    static constexpr int kMaxSeconds = 600;
    static constexpr int kDefaultSeconds = 10;

    QSpinBox *SpinDuration = nullptr;
    QPushButton *ButtonStart = nullptr;
    QPushButton *ButtonCancel = nullptr;
    QPushButton *ButtonSave = nullptr;
    QProgressBar *ProgressRun = nullptr;
    std::array<QLabel *, 2> LabelInput{};
    // Rows Z, A, 468, held peak; columns Input 1, Input 2, difference.
    std::array<std::array<QLabel *, 3>, 4> Cells{};
    QLabel *LabelVerdict = nullptr;
    QLabel *LabelWarnings = nullptr;
    QLabel *LabelStatus = nullptr;
    TSpectrumPlot *Plot = nullptr;
    QWidget *Results = nullptr; // the table, verdict, warnings and plot: the report's picture

    // Replaceable for tests: the error box; the report's path (default a
    // file dialog; empty: cancelled); whether to replace existing files
    // (default a question box).
    std::function<void(const QString &text)> ShowError;
    std::function<QString()> AskReportPath;
    std::function<bool(const QStringList &existing)> ConfirmReplace;

    bool Running() const { return FRunning; }
    // The last finished run's report data (texts with a '.' separator).
    const std::optional<hg::ReportData> &LastReport() const { return FReport; }

public Q_SLOTS:
    void Start();
    void Cancel();
    void SaveReport();

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    struct RunInput {
        hg::CaptureTap *tap = nullptr;
        HRECORD channel = 0;
        int device = hg::InputCapture::kNoDevice;
        std::string name;   // the device's listed name
        std::string source; // the source's server name (the same source on both inputs is warned of)
        std::optional<double> volume;
        std::uint64_t fed = 0;         // frames fed to the analysis
        std::uint64_t droppedSeen = 0; // the tap's dropped frames when last looked at
        std::uint64_t missing = 0;     // frames dropped from within the measured audio
        bool lost = false;
    };

    void BuildControls();
    void Tick();
    void Drain(std::size_t input);
    void CountDropped(std::size_t input);
    void Finish();
    void EndRun();
    void UpdateInputs();
    void ShowResults(const std::array<hg::InputSummary, 2> &summaries, const hg::ComparisonResult &display);
    void ClearResults();
    void ShowErrorBox(const QString &text);
    bool WriteFile(const QString &path, const QByteArray &bytes, bool replace);

    std::function<std::array<TPickedInput, 2>()> FPicked;
    std::array<std::unique_ptr<hg::NoiseAnalysis>, 2> FAnalysis;
    std::array<RunInput, 2> FRun{};
    std::vector<float> FBuffer;
    QTimer *FTimer = nullptr;
    QElapsedTimer FClock;        // since Start
    QElapsedTimer FLastProgress; // since an unfinished input last got frames
    std::uint64_t FTargetFrames = 0;
    int FSeconds = 0;
    bool FRunning = false;
    std::optional<hg::ReportData> FReport;
};
