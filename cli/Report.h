// What --measure prints: the two readout texts, the window's verdict and the
// noise analysis' verdict, or the JSON report that the window's report
// writes too (measure/analysis/Report.h). Pure (Qt Core strings only); the
// main thread calls it once the capture is over.
#pragma once

#include "measure/analysis/Comparison.h"
#include "measure/analysis/Report.h"
#include "measure/core/Readout.h"

#include <QByteArray>
#include <QString>

#include <array>
#include <optional>
#include <string_view>

namespace hg {

// The result of one input's measurement.
struct InputResult {
    QString device;        // the device's name as the library lists it
    int deviceNumber = -1; // its number in the list
    float peak = 0;        // held peak, 1.0 = full scale (PeakLevel1/2)
    double average = 0;    // held spectrum average (AverageLevel1/2)
    bool lost = false;     // the capture stopped before the end
    // The source's capture volume as the server reported it at the start,
    // linear (1.0 = 100 %); none when it could not be read.
    std::optional<float> volume;
    // The noise analysis of the input's samples: what the report holds of
    // it (ReportInputFrom; its device, readout, volume, completeness and
    // peak are filled from the fields above) and what the comparison needs.
    ReportInput measured;
    InputSummary summary;
};

// A linear volume as the sound server's own percentage, rounded to whole
// per cent (the server's percentages are cubic: linear 0.125 is 50 %).
int VolumePercent(float linear);

// The warning that the comparison is unfair, naming both volumes as the
// server's percentages: when they differ, or either is not 100 %
// (compared in whole per cent). A volume that could not be read gives no
// warning of its own; "" when there is nothing to warn of. No line end.
QString VolumeWarning(const std::array<InputResult, 2> &inputs);

// "Better: Input 1", "Better: Input 2" or "Better: equal", from the same
// comparison as the window's arrows.
QString VerdictText(const BetterArrows &arrows);

// The comparison of the two inputs' noise analyses over a run of `seconds`,
// its texts with `decimalSeparator`. With `withVolumes` the capture volumes
// are warned of too (as the JSON has it); without, they are left to
// VolumeWarning, which the command line prints before it measures.
ComparisonResult CompareInputs(const std::array<InputResult, 2> &inputs, double seconds, bool withVolumes,
                               std::string_view decimalSeparator);

// The four lines of plain output: the readout texts of Input 1 and Input 2
// exactly as the window's labels show them, the window's verdict ("Better:
// ..."), then the noise analysis' verdict; each line ends with "\n".
QString PlainReport(const std::array<InputResult, 2> &inputs, double seconds, std::string_view decimalSeparator);

// The comparison's warnings for standard error, "Warning: " and one line
// each, but for the capture volumes (see VolumeWarning); "" for none.
QString ComparisonWarnings(const std::array<InputResult, 2> &inputs, double seconds, std::string_view decimalSeparator);

// The report's data for a run of `seconds` asked for that lasted
// `ranSeconds` (less when a lost input ended it; the comparison checks the
// captured lengths against it): the readouts with `decimalSeparator` (as
// the window shows them), everything else as ReportJson and ReportCsv
// write it.
ReportData ReportDataOf(const std::array<InputResult, 2> &inputs, double seconds, double ranSeconds,
                        std::string_view decimalSeparator);

// The JSON report of ReportDataOf (measure/analysis/Report.h: ReportJson).
QByteArray JsonReport(const std::array<InputResult, 2> &inputs, double seconds, double ranSeconds,
                      std::string_view decimalSeparator);

} // namespace hg
