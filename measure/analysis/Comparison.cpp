// The comparison of two inputs and its texts (see Comparison.h). Any thread.
#include "measure/analysis/Comparison.h"

#include <charconv>
#include <cmath>
#include <limits>

namespace hg {

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

std::string InputName(std::size_t i)
{
    return "Input " + std::to_string(i + 1);
}

std::string PercentText(const std::optional<double> &volume)
{
    if (!volume || !std::isfinite(*volume))
        return "unknown";
    return std::to_string(static_cast<long long>(std::llround(*volume * 100.0))) + " %";
}

std::optional<long long> Percent(const std::optional<double> &volume)
{
    if (!volume || !std::isfinite(*volume))
        return std::nullopt;
    return std::llround(*volume * 100.0);
}

// A level that a difference can be made from: from two blocks up, and not
// digital silence.
bool Usable(const Level &level)
{
    return level.blocks >= 2 && std::isfinite(level.dBFS);
}

void AddWarnings(const std::array<InputSummary, 2> &inputs, const std::array<InputConditions, 2> &conditions,
                 double runSeconds, std::string_view sep, std::vector<std::string> &warnings)
{
    const std::optional<long long> v1 = Percent(conditions[0].volume), v2 = Percent(conditions[1].volume);
    const bool differ = v1 && v2 && *v1 != *v2;
    const bool off = (v1 && *v1 != 100) || (v2 && *v2 != 100);
    if (differ || off)
        warnings.push_back(std::string(differ ? "Capture volumes differ" : "Capture volumes are not at 100 %") +
                           " (Input 1: " + PercentText(conditions[0].volume) + ", Input 2: " +
                           PercentText(conditions[1].volume) + "): compare at equal gain, with both at 100 %.");
    if (!conditions[0].source.empty() && conditions[0].source == conditions[1].source)
        warnings.push_back("Both inputs capture the same source (" + conditions[0].source +
                           "): the comparison measures one device against itself.");
    for (std::size_t i = 0; i < 2; ++i) {
        const InputSummary &in = inputs[i];
        const std::string name = InputName(i);
        const double seconds = static_cast<double>(in.frames) / NoiseAnalysis::kSampleRate;
        if (conditions[i].lost)
            warnings.push_back(name + " stopped capturing during the run: its levels cover only the time before.");
        else if (runSeconds > 0 && seconds < 0.95 * runSeconds)
            warnings.push_back(name + " captured only " + FormatDecimal(seconds, 1, sep) + " s of the " +
                               FormatDecimal(runSeconds, 1, sep) + " s run.");
        if (in.clippedSamples > 0)
            warnings.push_back(name + " clipped: " + std::to_string(in.clippedSamples) +
                               (in.clippedSamples == 1 ? " sample" : " samples") + " at or beyond full scale.");
        if (in.dcOffsetDbfs > kDcWarningDbfs) // false for NaN
            warnings.push_back(name + " has a DC offset of " + FormatDecimal(in.dcOffsetDbfs, 1, sep) +
                               " dBFS (above " + FormatDecimal(kDcWarningDbfs, 0, sep) + " dBFS).");
        if (in.invalidSamples > 0)
            warnings.push_back(name + " delivered " + std::to_string(in.invalidSamples) +
                               (in.invalidSamples == 1 ? " sample that is" : " samples that are") +
                               " not a number or infinite, measured as silence.");
    }
}

} // namespace

std::string FormatDecimal(double value, int digits, std::string_view decimalSeparator)
{
    if (std::isnan(value))
        return "nan";
    if (std::isinf(value))
        return value < 0 ? "-inf" : "inf";
    digits = digits < 0 ? 0 : (digits > 17 ? 17 : digits);
    char buffer[400];
    const std::to_chars_result r =
        std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, digits);
    std::string text(buffer, r.ec == std::errc() ? r.ptr : buffer);
    if (!text.empty() && text[0] == '-' && text.find_first_not_of("-0.") == std::string::npos)
        text.erase(0, 1);
    if (const std::size_t dot = text.find('.'); dot != std::string::npos)
        text.replace(dot, 1, decimalSeparator);
    return text;
}

InputSummary Summarize(const NoiseAnalysis &analysis)
{
    InputSummary s;
    for (std::size_t w = 0; w < kWeightingCount; ++w)
        s.levels[w] = analysis.LevelOf(kWeightings[w]);
    s.frames = analysis.Frames();
    s.peak = analysis.Peak();
    s.clippedSamples = analysis.ClippedSamples();
    s.invalidSamples = analysis.InvalidSamples();
    s.dcOffsetDbfs = analysis.DcOffsetDbfs();
    return s;
}

LevelDifference DifferenceOf(const Level &a, const Level &b)
{
    LevelDifference d;
    if (!Usable(a) || !Usable(b)) {
        d.dB = d.ci95Low = d.ci95High = kNaN;
        return d;
    }
    d.known = true;
    d.dB = a.dBFS - b.dBFS;
    const double va = a.standardErrorDb * a.standardErrorDb;
    const double vb = b.standardErrorDb * b.standardErrorDb;
    const double variance = va + vb;
    double half = 0;
    if (variance > 0) {
        const double dof = variance * variance /
                           (va * va / static_cast<double>(a.blocks - 1) + vb * vb / static_cast<double>(b.blocks - 1));
        half = StudentT95(dof) * std::sqrt(variance);
    }
    d.ci95Low = d.dB - half;
    d.ci95High = d.dB + half;
    return d;
}

ComparisonResult Compare(const std::array<InputSummary, 2> &inputs, const std::array<InputConditions, 2> &conditions,
                         double runSeconds, std::string_view sep)
{
    ComparisonResult result;
    for (std::size_t w = 0; w < kWeightingCount; ++w)
        result.differences[w] = DifferenceOf(inputs[0].levels[w], inputs[1].levels[w]);

    const std::size_t a = static_cast<std::size_t>(Weighting::A);
    const Level &l1 = inputs[0].levels[a], &l2 = inputs[1].levels[a];
    const LevelDifference &d = result.differences[a];
    const bool silent1 = l1.blocks > 0 && l1.dBFS == -std::numeric_limits<double>::infinity();
    const bool silent2 = l2.blocks > 0 && l2.dBFS == -std::numeric_limits<double>::infinity();
    if (l1.blocks < 2 || l2.blocks < 2) {
        result.verdict = "Too little audio was captured for a verdict. Measure longer.";
    } else if (silent1 || silent2) {
        result.verdict = silent1 && silent2
                             ? "Both inputs delivered only digital silence: there is no level to compare."
                             : InputName(silent1 ? 0 : 1) +
                                   " delivered only digital silence: there is no level to compare. Is it muted?";
    } else if (d.ci95Low <= 0 && d.ci95High >= 0) {
        result.verdict = "No difference can be told apart: " + FormatDecimal(d.dB, 1, sep) +
                         " dB(A) (95 % confidence: " + FormatDecimal(d.ci95Low, 1, sep) + " to " +
                         FormatDecimal(d.ci95High, 1, sep) + " dB). Measure longer.";
    } else {
        // Input 1 minus Input 2 above 0: Input 2 is the quieter one.
        const bool second = d.dB > 0;
        result.quieter = second ? Quieter::Input2 : Quieter::Input1;
        const double by = std::fabs(d.dB);
        const double lo = second ? d.ci95Low : -d.ci95High;
        const double hi = second ? d.ci95High : -d.ci95Low;
        const std::string shown = FormatDecimal(by, 1, sep);
        // Decided on the magnitude as it is shown, so that the text never
        // calls a shown 0.5 too small to hear.
        const std::string plain = FormatDecimal(by, 1, ".");
        double shownValue = by;
        std::from_chars(plain.data(), plain.data() + plain.size(), shownValue);
        const bool tiny = shownValue < kAudibleDifferenceDb;
        result.verdict = InputName(second ? 1 : 0) + " is quieter by " + shown + " dB(A)" +
                         (tiny ? ", a difference too small to hear" : "") +
                         " (95 % confidence: " + FormatDecimal(lo, 1, sep) + " to " + FormatDecimal(hi, 1, sep) +
                         " dB).";
    }
    AddWarnings(inputs, conditions, runSeconds, sep, result.warnings);
    return result;
}

} // namespace hg
