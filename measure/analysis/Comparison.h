// The comparison of two inputs' noise analyses: the level differences with
// their 95 % intervals, the verdict on the A-weighted levels and the
// warnings that go with it. Pure functions: any thread.
#pragma once

#include "measure/analysis/NoiseAnalysis.h"
#include "measure/analysis/Statistics.h"
#include "measure/analysis/Weighting.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace hg {

// What the comparison needs of one input's analysis.
struct InputSummary {
    std::array<Level, kWeightingCount> levels{}; // Z, A, 468
    std::uint64_t frames = 0;                    // whole frames captured
    float peak = 0;
    std::uint64_t clippedSamples = 0;
    std::uint64_t invalidSamples = 0;
    double dcOffsetDbfs = 0; // NaN when nothing was captured
};

InputSummary Summarize(const NoiseAnalysis &analysis);

// What the caller knows about an input's capture.
struct InputConditions {
    std::string source;           // the captured source (its name); empty: unknown
    std::optional<double> volume; // the capture volume, 1.0 = 100 %; unknown when empty
    bool lost = false;            // it stopped capturing before the end of the run
};

// Input 1 minus Input 2 in dB. The blocks of the two inputs are independent
// measurements: the standard errors add as squares, and the interval is
// Welch's, with t at the Welch-Satterthwaite degrees of freedom. `known`
// is false when either level is missing, silent or from a single block
// (then every other field is NaN).
struct LevelDifference {
    bool known = false;
    double dB = 0;
    double ci95Low = 0;
    double ci95High = 0;
};

LevelDifference DifferenceOf(const Level &input1, const Level &input2);

enum class Quieter { None, Input1, Input2 };

struct ComparisonResult {
    std::array<LevelDifference, kWeightingCount> differences{}; // Z, A, 468
    // The verdict on the A-weighted levels: None exactly when the interval
    // holds 0 or there is no difference to give.
    Quieter quieter = Quieter::None;
    std::string verdict;
    std::vector<std::string> warnings;
};

// A DC offset above this level is warned of.
inline constexpr double kDcWarningDbfs = -40.0;
// A real difference whose shown magnitude is below this is named too small
// to hear.
inline constexpr double kAudibleDifferenceDb = 0.5;

// Compares two inputs measured over the same run of `runSeconds` (0 when
// not known: no check of the captured length). `decimalSeparator` goes into
// every number of the texts. Warnings, in this order: the capture volumes
// (when both are known and differ, or one that is known is not 100 %;
// volumes compare as whole percent), the same source on both inputs, then
// per input: lost or captured under 95 % of the run, clipping, a DC offset
// above kDcWarningDbfs, samples that are not numbers.
ComparisonResult Compare(const std::array<InputSummary, 2> &inputs, const std::array<InputConditions, 2> &conditions,
                         double runSeconds, std::string_view decimalSeparator);

// `value` with `digits` (0 ... 17) digits after `decimalSeparator`, rounded
// to nearest from its exact binary value, never "-0.0" (a negative value
// that rounds to zero is "0.0"); "inf", "-inf", "nan" for those. Does not
// depend on the C locale.
std::string FormatDecimal(double value, int digits, std::string_view decimalSeparator);

} // namespace hg
