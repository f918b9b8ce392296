// The noise analysis: chunking, run bookkeeping, peak, clipping, invalid
// samples, DC offset and the spectrum. Test thread.
#include "AnalysisSignals.h"

#include "measure/analysis/NoiseAnalysis.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace hg {
namespace {

// Any chunking of the same samples gives the same results, to the last
// bit: the channel of a chunk's first sample follows on from the last one.
TEST(NoiseAnalysisTest, ChunkSizeDoesNotChangeTheResults)
{
    const std::vector<float> noise = test::PinkNoise(0.05, 1.5, 7);
    NoiseAnalysis whole(5.0);
    whole.Add(noise.data(), noise.size());
    for (std::size_t chunk : {1u, 3u, 7u, 960u, 4801u, 9600u}) {
        NoiseAnalysis chunked(5.0);
        test::Feed(chunked, noise, chunk);
        EXPECT_EQ(chunked.Frames(), whole.Frames()) << chunk;
        ASSERT_EQ(chunked.Blocks(), whole.Blocks()) << chunk;
        for (Weighting w : kWeightings)
            for (std::size_t b = 0; b < whole.Blocks(); ++b)
                EXPECT_EQ(chunked.BlockPowers(w)[b], whole.BlockPowers(w)[b]) << chunk << " block " << b;
        EXPECT_EQ(chunked.SpectrumDensity(), whole.SpectrumDensity()) << chunk;
    }
}

TEST(NoiseAnalysisTest, BlocksStartAfterTheFiltersAreFilled)
{
    NoiseAnalysis analysis(5.0);
    const std::vector<float> noise = test::WhiteNoise(0.1, 1.0, 3);
    // Three 100 ms blocks fill the filters; the fourth is the first counted.
    analysis.Add(noise.data(), 2 * 4 * 4800 - 2);
    EXPECT_EQ(analysis.Blocks(), 0u);
    EXPECT_TRUE(std::isnan(analysis.LevelOf(Weighting::A).dBFS));
    EXPECT_TRUE(analysis.SpectrumDensity().empty());
    analysis.Add(noise.data(), 2);
    EXPECT_EQ(analysis.Blocks(), 1u);
    analysis.Add(noise.data() + 2 * 4 * 4800, noise.size() - 2 * 4 * 4800);
    EXPECT_EQ(analysis.Frames(), 48000u);
    EXPECT_EQ(analysis.Blocks(), 7u);
    EXPECT_EQ(analysis.MeasuredTo() - analysis.MeasuredFrom(), 7u * 4800u);
    EXPECT_EQ(analysis.BlockPowers(Weighting::Z).size(), 7u);
}

TEST(NoiseAnalysisTest, BlockLevelsAreKeptUpToTheirRoomAndTheRunGoesOn)
{
    NoiseAnalysis analysis(0.5); // room for 5 blocks
    test::Feed(analysis, test::WhiteNoise(0.1, 1.5, 4));
    EXPECT_EQ(analysis.Blocks(), 12u);
    EXPECT_EQ(analysis.BlockPowers(Weighting::A).size(), 5u);
}

TEST(NoiseAnalysisTest, PeakClippingAndInvalidSamples)
{
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const struct Case {
        const char *what;
        std::vector<float> samples;
        float peak;
        std::uint64_t clipped, invalid;
    } cases[] = {
        {"quiet", {0.1f, -0.25f, 0.2f, 0.0f}, 0.25f, 0, 0},
        {"full scale is clipping", {0.5f, -1.0f, 1.0f, 0.99f}, 1.0f, 2, 0},
        {"beyond full scale", {1.5f, -0.2f}, 1.5f, 1, 0},
        {"NaN never wins the peak", {nan, 0.3f, -0.4f, nan}, 0.4f, 0, 2},
        {"an infinity wins and clips", {0.1f, -inf}, inf, 1, 1},
    };
    for (const Case &c : cases) {
        NoiseAnalysis analysis(1.0);
        analysis.Add(c.samples.data(), c.samples.size());
        EXPECT_EQ(analysis.Peak(), c.peak) << c.what;
        EXPECT_EQ(analysis.ClippedSamples(), c.clipped) << c.what;
        EXPECT_EQ(analysis.InvalidSamples(), c.invalid) << c.what;
    }
}

// Invalid samples are measured as silence: they do not spoil the levels of
// the blocks around them.
TEST(NoiseAnalysisTest, InvalidSamplesDoNotSpoilTheLevels)
{
    std::vector<float> noise = test::WhiteNoise(0.1, 2.0, 5);
    NoiseAnalysis clean(5.0);
    test::Feed(clean, noise);
    noise[50000] = std::numeric_limits<float>::quiet_NaN();
    noise[90001] = std::numeric_limits<float>::infinity();
    NoiseAnalysis spoilt(5.0);
    test::Feed(spoilt, noise);
    for (Weighting w : kWeightings) {
        EXPECT_TRUE(std::isfinite(spoilt.LevelOf(w).dBFS));
        EXPECT_NEAR(spoilt.LevelOf(w).dBFS, clean.LevelOf(w).dBFS, 0.01);
    }
    EXPECT_EQ(spoilt.InvalidSamples(), 2u);
}

TEST(NoiseAnalysisTest, DcOffsetIsTheLargerChannelMean)
{
    NoiseAnalysis analysis(1.0);
    EXPECT_TRUE(std::isnan(analysis.DcOffsetDbfs()));
    std::vector<float> s = test::WhiteNoise(0.001, 1.0, 6);
    for (std::size_t i = 0; i < s.size(); i += 2) {
        s[i] += 0.001f;
        s[i + 1] -= 0.02f;
    }
    test::Feed(analysis, s);
    EXPECT_NEAR(analysis.DcOffsets()[0], 0.001, 2e-5);
    EXPECT_NEAR(analysis.DcOffsets()[1], -0.02, 2e-5);
    EXPECT_NEAR(analysis.DcOffsetDbfs(), 20 * std::log10(0.02), 0.01);
    // The offset is not in the Z level: only the noise is.
    EXPECT_NEAR(analysis.LevelOf(Weighting::Z).dBFS, -60.0 + 10 * std::log10(19980.0 / 24000.0), 0.1);
}

// The spectrum of white noise is flat at its density, sigma^2 / (fs / 2),
// and sums to its mean square.
TEST(NoiseAnalysisTest, SpectrumIsTheDensityOfWhiteNoise)
{
    NoiseAnalysis analysis(11.0);
    test::Feed(analysis, test::WhiteNoise(0.1, 10.0, 8));
    const std::vector<double> density = analysis.SpectrumDensity();
    ASSERT_EQ(density.size(), NoiseAnalysis::kSpectrumBins);
    const double expected = 0.01 / 24000.0;
    double sum = 0, band = 0;
    std::size_t bins = 0;
    for (std::size_t k = 0; k < density.size(); ++k) {
        sum += density[k] * NoiseAnalysis::kBinHz;
        const double f = static_cast<double>(k) * NoiseAnalysis::kBinHz;
        if (f >= 100 && f <= 20000) {
            band += density[k];
            ++bins;
        }
    }
    EXPECT_NEAR(10 * std::log10(sum), -20.0, 0.02);
    EXPECT_NEAR(10 * std::log10(band / static_cast<double>(bins) / expected), 0.0, 0.02);
    // A sine shows at its bin.
    analysis.Reset();
    test::Feed(analysis, test::Sine(1000.0, 0.5, 2.0));
    const std::vector<double> sine = analysis.SpectrumDensity();
    const std::size_t peak =
        static_cast<std::size_t>(std::distance(sine.begin(), std::max_element(sine.begin(), sine.end())));
    EXPECT_NEAR(static_cast<double>(peak) * NoiseAnalysis::kBinHz, 1000.0, NoiseAnalysis::kBinHz);
}

TEST(NoiseAnalysisTest, ResetStartsAFreshRun)
{
    const std::vector<float> a = test::WhiteNoise(0.3, 1.2, 9);
    const std::vector<float> b = test::PinkNoise(0.01, 1.2, 10);
    NoiseAnalysis fresh(2.0), reused(2.0);
    test::Feed(reused, a);
    reused.Add(b.data(), 1); // leaves the channel order mid-frame
    reused.Reset();
    EXPECT_EQ(reused.Frames(), 0u);
    EXPECT_EQ(reused.Peak(), 0.0f);
    test::Feed(reused, b);
    test::Feed(fresh, b);
    for (Weighting w : kWeightings)
        EXPECT_EQ(reused.LevelOf(w).dBFS, fresh.LevelOf(w).dBFS);
    EXPECT_EQ(reused.Peak(), fresh.Peak());
}

} // namespace
} // namespace hg
