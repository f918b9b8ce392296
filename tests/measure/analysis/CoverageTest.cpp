// The 95 % interval of the difference covers the true difference in about
// 95 % of runs: 200 simulated runs of two white noise inputs 0.2 dB apart,
// each through the whole analysis. Test thread.
#include "AnalysisSignals.h"

#include "measure/analysis/Comparison.h"
#include "measure/analysis/NoiseAnalysis.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>

namespace hg {
namespace {

TEST(CoverageTest, IntervalHoldsTheTrueDifferenceInAbout95PercentOfRuns)
{
    constexpr int kRuns = 200;
    constexpr double kTrueDb = 0.2;
    constexpr double kSeconds = 2.0; // 17 counted blocks per input
    NoiseAnalysis one(kSeconds), two(kSeconds);
    std::array<int, kWeightingCount> held{};
    for (int run = 0; run < kRuns; ++run) {
        one.Reset();
        two.Reset();
        test::Feed(one, test::QuickNoise(0.01, kSeconds, 1000u + 2u * static_cast<std::uint64_t>(run)));
        test::Feed(two, test::QuickNoise(0.01 * std::pow(10.0, -kTrueDb / 20.0), kSeconds,
                                         1001u + 2u * static_cast<std::uint64_t>(run)));
        for (std::size_t w = 0; w < kWeightingCount; ++w) {
            const LevelDifference d = DifferenceOf(one.LevelOf(kWeightings[w]), two.LevelOf(kWeightings[w]));
            ASSERT_TRUE(d.known);
            if (d.ci95Low <= kTrueDb && kTrueDb <= d.ci95High)
                ++held[w];
        }
    }
    for (std::size_t w = 0; w < kWeightingCount; ++w) {
        std::printf("%s: %d of %d intervals hold the true %.1f dB\n", WeightingName(kWeightings[w]).data(), held[w],
                    kRuns, kTrueDb);
        // A true 95 % interval gives 190 on average (standard deviation
        // 3.1); below 176 or all 200 is a wrong interval, not chance (each
        // under 1e-4 for a true one). The seeds are fixed in any case.
        EXPECT_GE(held[w], 176) << WeightingName(kWeightings[w]);
        EXPECT_LE(held[w], 199) << WeightingName(kWeightings[w]);
    }
}

} // namespace
} // namespace hg
