// The text files of a noise comparison report: the JSON (schema 2) and the
// CSV of both inputs' spectra and block levels, and the names of the three
// report files. Shared by the compare window and the command line. Pure
// functions on plain data (std::string, no Qt): any thread. Numbers are
// written with a '.' as decimal point whatever the locale.
#pragma once

#include "measure/analysis/Comparison.h"
#include "measure/analysis/NoiseAnalysis.h"
#include "measure/analysis/Statistics.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace hg {

// What the report says about one input.
struct ReportInput {
    std::string device;                          // the device's name as listed; empty: none
    int deviceNumber = -1;                       // its number in the device list; -1: none
    std::string readout;                         // the window's readout text; empty: none
    std::optional<double> volume;                // capture volume, linear (1.0 = 100 %)
    bool complete = false;                       // captured for the whole run without loss
    std::uint64_t frames = 0;                    // frames analysed
    float peak = 0;                              // held peak, linear
    std::optional<double> average;               // held spectrum average, linear (the readout's "Avg"); none: not known
    std::array<Level, kWeightingCount> levels{}; // Z, A, 468
    std::uint64_t clippedSamples = 0;
    double dcOffsetDbfs = 0; // NaN: nothing captured
    // The power-averaged spectrum (NoiseAnalysis::SpectrumDensity: full
    // scale squared per Hz at k * NoiseAnalysis::kBinHz); empty: none.
    std::vector<double> spectrumDensity;
    // The power of each kept block per weighting, oldest first.
    std::array<std::vector<double>, kWeightingCount> blockPowers;
    // The start of the first block, in seconds from the run's first frame.
    double firstBlockSeconds = 0;
};

// Fills the measured part of a ReportInput from an analysis (after feeding
// has stopped). Allocates.
ReportInput ReportInputFrom(const NoiseAnalysis &analysis);

struct ReportData {
    double seconds = 0; // the run's planned length
    std::array<ReportInput, 2> inputs;
    ComparisonResult comparison; // texts made with a '.' separator
    // The input with the lower held peak, as the window's arrows show it:
    // "Input 1", "Input 2" or "equal"; empty: not known (null).
    std::string better;
    // The command line's warning of unequal capture volumes; empty: none (null).
    std::string volumeWarning;
};

// The JSON report, the one that the window's report and the command line's
// --json both write: an object with "schema": 2, "comparison" (on the
// A-weighted levels: "weighting", "difference_dB", "ci95_dB", "quieter"
// ("Input 1", "Input 2" or null exactly when the interval holds 0 or there
// is no difference), "verdict", "warnings"), "seconds", "better",
// "volume_warning", "differences" (per weighting Z, A, 468: "dB",
// "ci95_dB") and "inputs" (per input "input", "device", "device_number",
// "readout", "volume" {"linear", "percent"}, "complete", "samples", "peak"
// and "average" {"linear", "dB"}, "rms_dBFS" and "rms_a_dBFS" (the Z and
// A levels' dBFS), "levels" with {"dBFS", "ci95_dB", "blocks"} per
// weighting, "clipped_samples", "dc_offset_dBFS"). A value that is not a
// finite number (a level of silence, an unknown interval) is null, and so
// is a text that is not known. Ends with a newline.
std::string ReportJson(const ReportData &data);

// The CSV report, one table with the header
//   table,index,frequency_Hz,time_s,input1_dB,input2_dB,difference_dB
// and the rows: "spectrum" per bin k (frequency k * kBinHz; the spectral
// density in dB re full scale squared per Hz of each input and Input 1
// minus Input 2), then "blocks_Z", "blocks_A", "blocks_468" per block i
// (time_s: its start; each input's block level in dBFS; no difference,
// since the two inputs' blocks are not the same moments). A cell is empty
// where there is no finite value. Lines end with "\r\n" (RFC 4180).
std::string ReportCsv(const ReportData &data);

// The three files of a report. `chosen` is what the user or the command
// line named: with `isFolder`, a folder that gets "noise-comparison.*";
// else a base name, whose extension is dropped when it is one of the
// three (".png", ".csv", ".json", any case).
struct ReportPaths {
    std::string png, csv, json;
};
ReportPaths ReportPathsFor(const std::string &chosen, bool isFolder);

inline constexpr const char *kReportBaseName = "noise-comparison";

} // namespace hg
