// Cost of the noise analysis of one input: one second of 48 kHz stereo
// audio fed in 10 ms blocks, as a capture delivers it. The budget is 1 % of
// one core: 10 ms per second of audio (items/s are frames per second, so
// above 4.8 M/s is within it). Single thread.
#include "measure/analysis/NoiseAnalysis.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

namespace {

constexpr std::size_t kSecondSamples = 48000 * 2;
constexpr std::size_t kCaptureBlock = 480 * 2; // 10 ms

std::vector<float> Noise(std::size_t count)
{
    std::vector<float> samples(count);
    std::mt19937 random(20240615);
    std::normal_distribution<float> normal(0.0f, 0.01f);
    for (float &x : samples)
        x = normal(random);
    return samples;
}

void BM_NoiseAnalysisOneSecond(benchmark::State &state)
{
    const std::vector<float> audio = Noise(kSecondSamples);
    hg::NoiseAnalysis analysis(60.0);
    for (auto _ : state) {
        for (std::size_t i = 0; i < audio.size(); i += kCaptureBlock)
            analysis.Add(audio.data() + i, kCaptureBlock);
        if (analysis.Blocks() >= 500) { // stay within the kept block levels
            state.PauseTiming();
            analysis.Reset();
            state.ResumeTiming();
        }
        benchmark::DoNotOptimize(analysis.Blocks());
    }
    // The time per iteration is the time per second of audio: 10 ms is 1 %
    // of a core.
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * 48000);
}

BENCHMARK(BM_NoiseAnalysisOneSecond)->Unit(benchmark::kMillisecond);

} // namespace
