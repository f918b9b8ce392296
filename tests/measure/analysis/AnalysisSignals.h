// Test signals for the noise analysis tests: 48 kHz stereo, interleaved
// floats, from fixed seeds, and a helper that feeds them in capture-sized
// chunks. Test thread only.
#pragma once

#include "measure/analysis/NoiseAnalysis.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <random>
#include <vector>

namespace hg::test {

inline constexpr double kRate = 48000.0;

// A sine of `amplitude` at `frequency` Hz on both channels, the right one
// a quarter period later, for `seconds`.
inline std::vector<float> Sine(double frequency, double amplitude, double seconds)
{
    const auto frames = static_cast<std::size_t>(seconds * kRate);
    std::vector<float> s(2 * frames);
    for (std::size_t i = 0; i < frames; ++i) {
        const double phase = 2.0 * std::numbers::pi * frequency * static_cast<double>(i) / kRate;
        s[2 * i] = static_cast<float>(amplitude * std::sin(phase + 0.3));
        s[2 * i + 1] = static_cast<float>(amplitude * std::sin(phase + 0.3 + std::numbers::pi / 2));
    }
    return s;
}

// Gaussian white noise of RMS `rms` on both channels (independent).
inline std::vector<float> WhiteNoise(double rms, double seconds, std::uint32_t seed)
{
    std::vector<float> s(2 * static_cast<std::size_t>(seconds * kRate));
    std::mt19937 random(seed);
    std::normal_distribution<double> normal(0.0, rms);
    for (float &x : s)
        x = static_cast<float>(normal(random));
    return s;
}

// White noise of RMS `rms` that is quick to make (for runs by the
// hundred): the sum of four uniform numbers from a 64-bit xorshift
// generator, close to Gaussian, on both channels (independent).
inline std::vector<float> QuickNoise(double rms, double seconds, std::uint64_t seed)
{
    std::vector<float> s(2 * static_cast<std::size_t>(seconds * kRate));
    std::uint64_t state = seed * 0x9E3779B97F4A7C15ull + 1;
    auto next = [&state] {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        return static_cast<double>(state >> 11) * 0x1.0p-53; // [0, 1)
    };
    // Four uniforms have variance 4 / 12: scaled by sqrt(3) to 1.
    const double scale = rms * std::sqrt(3.0);
    for (float &x : s)
        x = static_cast<float>(scale * (next() + next() + next() + next() - 2.0));
    return s;
}

// Pink noise (-3 dB an octave from a few Hz to 20 kHz: white noise through
// a sum of first-order low-passes), scaled to RMS `rms` over the signal.
inline std::vector<float> PinkNoise(double rms, double seconds, std::uint32_t seed)
{
    std::vector<float> s = WhiteNoise(1.0, seconds, seed);
    for (std::size_t ch = 0; ch < 2; ++ch) {
        double b0 = 0, b1 = 0, b2 = 0, b3 = 0, b4 = 0, b5 = 0, b6 = 0;
        for (std::size_t i = ch; i < s.size(); i += 2) {
            const double w = s[i];
            b0 = 0.99886 * b0 + w * 0.0555179;
            b1 = 0.99332 * b1 + w * 0.0750759;
            b2 = 0.96900 * b2 + w * 0.1538520;
            b3 = 0.86650 * b3 + w * 0.3104856;
            b4 = 0.55000 * b4 + w * 0.5329522;
            b5 = -0.7616 * b5 - w * 0.0168980;
            s[i] = static_cast<float>(b0 + b1 + b2 + b3 + b4 + b5 + b6 + w * 0.5362);
            b6 = w * 0.115926;
        }
    }
    double sum = 0;
    for (float x : s)
        sum += static_cast<double>(x) * x;
    const double scale = rms / std::sqrt(sum / static_cast<double>(s.size()));
    for (float &x : s)
        x = static_cast<float>(x * scale);
    return s;
}

// Feeds `samples` to `analysis` in chunks of `chunk` samples (the last one
// shorter), as a capture delivers them.
inline void Feed(NoiseAnalysis &analysis, const std::vector<float> &samples, std::size_t chunk = 960)
{
    for (std::size_t i = 0; i < samples.size(); i += chunk)
        analysis.Add(samples.data() + i, std::min(chunk, samples.size() - i));
}

// The RMS level in dBFS of a sine of `amplitude`: 20 log10(amplitude / sqrt 2).
inline double SineDbfs(double amplitude)
{
    return 20.0 * std::log10(amplitude / std::numbers::sqrt2);
}

} // namespace hg::test
