// The frequency weightings of the noise analysis: the analogue curves of the
// standards (A after IEC 61672-1, the weighting of ITU-R BS.468) and the
// amplitude responses that the analysis applies for Z, A and 468. Pure
// functions without state: any thread may call them.
#pragma once

#include <array>
#include <cstddef>
#include <string_view>

namespace hg {

// The three figures of the noise analysis, in the order they are kept.
enum class Weighting { Z, A, Itu468 };
inline constexpr std::size_t kWeightingCount = 3;
inline constexpr std::array<Weighting, kWeightingCount> kWeightings{Weighting::Z, Weighting::A, Weighting::Itu468};

// "Z", "A", "468": the short name used in texts and reports.
std::string_view WeightingName(Weighting weighting);

// The analogue A-weighting curve of IEC 61672-1 in dB at `frequency` Hz,
// normalised to exactly 0 dB at 1 kHz; -inf at 0 Hz.
double AWeightingDb(double frequency);

// The weighting curve of ITU-R BS.468 in dB at `frequency` Hz (the
// standard's formula, 0 dB at 1 kHz, +12.2 dB at 6.3 kHz); -inf at 0 Hz.
double Itu468WeightingDb(double frequency);

// The edges of the Z band, in Hz. The gain is exactly 1 from kZFlatLow to
// kZFlatHigh and 0 at and below kZStopLow and at and above kZStopHigh, with
// raised-cosine edges in between. The low edge is as steep as the
// analysis' filter length (+/- 121 ms) lets it be: it counts part of what
// lies between 8 and 19.5 Hz (half at about 14 Hz), and the filter as
// applied lets through a little of what lies below 8 Hz (5 Hz some 45 dB
// down; DC not at all).
inline constexpr double kZStopLow = 8.0;
inline constexpr double kZFlatLow = 19.5;
inline constexpr double kZFlatHigh = 20000.0;
inline constexpr double kZStopHigh = 20100.0;

// The amplitude response (0 ... 1 for Z, the linear curve for A and 468)
// that the analysis applies for `weighting` at `frequency` Hz, frequency >= 0.
// A and 468 follow their curves at every frequency; Z is the band above.
double WeightingGain(Weighting weighting, double frequency);

} // namespace hg
