// The weighting curves of the noise analysis (see Weighting.h). Any thread.
#include "measure/analysis/Weighting.h"

#include <cmath>
#include <limits>
#include <numbers>

namespace hg {

namespace {

// IEC 61672-1: the pole frequencies of the A weighting in Hz.
constexpr double kA1 = 20.598997;
constexpr double kA2 = 107.65265;
constexpr double kA3 = 737.86223;
constexpr double kA4 = 12194.217;

// The A weighting's linear response before the 1 kHz normalisation.
double ARaw(double f)
{
    const double f2 = f * f;
    return kA4 * kA4 * f2 * f2 / ((f2 + kA1 * kA1) * std::sqrt((f2 + kA2 * kA2) * (f2 + kA3 * kA3)) * (f2 + kA4 * kA4));
}

// ITU-R BS.468: the response R(f) of the weighting network; 20 log10 R is
// -18.2 dB at 1 kHz.
double Itu468Raw(double f)
{
    const double f2 = f * f;
    const double h1 = ((-4.737338981378384e-24 * f2 + 2.043828333606125e-15) * f2 - 1.363894795463638e-7) * f2 + 1.0;
    const double h2 = ((1.306612257412824e-19 * f2 - 2.118150887518656e-11) * f2 + 5.559488023498642e-4) * f;
    return 1.246332637532143e-4 * f / std::sqrt(h1 * h1 + h2 * h2);
}

double ToDb(double linear)
{
    return linear > 0 ? 20.0 * std::log10(linear) : -std::numeric_limits<double>::infinity();
}

// 0 at x <= 0, 1 at x >= 1, half a cosine period in between.
double RaisedCosine(double x)
{
    if (x <= 0)
        return 0;
    if (x >= 1)
        return 1;
    return 0.5 - 0.5 * std::cos(std::numbers::pi * x);
}

} // namespace

std::string_view WeightingName(Weighting weighting)
{
    switch (weighting) {
    case Weighting::Z:
        return "Z";
    case Weighting::A:
        return "A";
    case Weighting::Itu468:
        return "468";
    }
    return "?";
}

double AWeightingDb(double frequency)
{
    return ToDb(ARaw(frequency) / ARaw(1000.0));
}

double Itu468WeightingDb(double frequency)
{
    return ToDb(Itu468Raw(frequency) / Itu468Raw(1000.0));
}

double WeightingGain(Weighting weighting, double f)
{
    switch (weighting) {
    case Weighting::Z:
        return RaisedCosine((f - kZStopLow) / (kZFlatLow - kZStopLow)) *
               (1.0 - RaisedCosine((f - kZFlatHigh) / (kZStopHigh - kZFlatHigh)));
    case Weighting::A:
        return ARaw(f) / ARaw(1000.0);
    case Weighting::Itu468:
        return Itu468Raw(f) / Itu468Raw(1000.0);
    }
    return 0;
}

} // namespace hg
