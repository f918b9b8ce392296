// The DSP routine that feeds a capture's blocks to the noise analysis: it
// must hand over exactly the samples of the block, whatever the buffer's
// address, and allocate nothing. The analysis' own levels are checked by its
// reference tests (tests/measure/analysis). Pure, no server.
#include "cli/AnalysisFeed.h"

#include "measure/analysis/NoiseAnalysis.h"

#include "tests/support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstring>
#include <limits>
#include <numbers>
#include <vector>

// Counts every allocation of this test program (AllocationCounter.cpp).

namespace {

// Interleaved stereo frames: a sine on the left and a different one on the
// right, so that a slip of the channel order changes the figures.
std::vector<float> TwoTones(std::size_t frames)
{
    std::vector<float> s;
    s.reserve(frames * 2);
    for (std::size_t i = 0; i < frames; ++i) {
        const double t = static_cast<double>(i) / 48000.0;
        s.push_back(static_cast<float>(0.25 * std::sin(2 * std::numbers::pi * 1000.0 * t)));
        s.push_back(static_cast<float>(0.01 * std::sin(2 * std::numbers::pi * 50.0 * t)));
    }
    return s;
}

DWORD Bytes(std::size_t samples)
{
    return static_cast<DWORD>(samples * sizeof(float));
}

// The figures that a lost, doubled or shifted sample would change.
void ExpectSameAnalysis(const hg::NoiseAnalysis &got, const hg::NoiseAnalysis &want)
{
    EXPECT_EQ(got.Frames(), want.Frames());
    EXPECT_EQ(got.Blocks(), want.Blocks());
    EXPECT_EQ(got.Peak(), want.Peak());
    EXPECT_EQ(got.InvalidSamples(), want.InvalidSamples());
    EXPECT_EQ(got.DcOffsets(), want.DcOffsets());
    for (hg::Weighting w : hg::kWeightings)
        EXPECT_EQ(got.LevelOf(w).dBFS, want.LevelOf(w).dBFS) << hg::WeightingName(w);
}

TEST(NoiseAnalysisDSP, HandsOverUnalignedBlocksOfAnySizeWhole)
{
    // 1 s in blocks whose sizes end mid-frame and mid-chunk (the routine
    // copies 1024 samples at a time), each at an address one byte off a
    // float's alignment; a trailing part sample of two bytes is no sample.
    const std::vector<float> s = TwoTones(48000);
    hg::NoiseAnalysis fed, direct;
    direct.Add(s.data(), s.size());
    std::vector<unsigned char> bytes(5000 * sizeof(float) + 3);
    std::size_t at = 0;
    for (std::size_t block : {1u, 1023u, 1024u, 1025u, 2047u, 4999u, 3u}) {
        for (; at + block <= s.size(); at += block) {
            std::memcpy(bytes.data() + 1, s.data() + at, block * sizeof(float));
            hg::NoiseAnalysisDSP(1, 1, bytes.data() + 1, Bytes(block) + 2, &fed);
        }
    }
    std::memcpy(bytes.data() + 1, s.data() + at, (s.size() - at) * sizeof(float));
    hg::NoiseAnalysisDSP(1, 1, bytes.data() + 1, Bytes(s.size() - at), &fed);
    ExpectSameAnalysis(fed, direct);
    EXPECT_EQ(fed.Frames(), 48000u);
}

TEST(NoiseAnalysisDSP, NoBufferOrNoAnalysisIsNothing)
{
    const std::vector<float> s = TwoTones(480);
    hg::NoiseAnalysis a;
    hg::NoiseAnalysisDSP(1, 1, nullptr, 16, &a);
    hg::NoiseAnalysisDSP(1, 1, const_cast<float *>(s.data()), 0, &a);
    hg::NoiseAnalysisDSP(1, 1, const_cast<float *>(s.data()), 3, &a); // less than a sample
    hg::NoiseAnalysisDSP(1, 1, const_cast<float *>(s.data()), Bytes(s.size()), nullptr);
    EXPECT_EQ(a.Frames(), 0u);
}

TEST(NoiseAnalysisDSP, LeavesTheSamplesAsTheyAre)
{
    std::vector<float> s = TwoTones(4800);
    s[7] = std::numeric_limits<float>::quiet_NaN();
    const std::vector<float> before = s;
    hg::NoiseAnalysis a;
    hg::NoiseAnalysisDSP(1, 1, s.data(), Bytes(s.size()), &a);
    EXPECT_EQ(std::memcmp(s.data(), before.data(), s.size() * sizeof(float)), 0);
    EXPECT_EQ(a.InvalidSamples(), 1u);
}

TEST(NoiseAnalysisDSP, AllocatesNothingPerBlock)
{
    // 10 ms blocks, as the capture library delivers them, over 10 s: every
    // 100 ms block of the analysis (its transforms included) is processed.
    const std::vector<float> s = TwoTones(480);
    hg::NoiseAnalysis a;
    const std::uint64_t before = hg::test::ThreadAllocations();
    for (int i = 0; i < 1000; ++i)
        hg::NoiseAnalysisDSP(1, 1, const_cast<float *>(s.data()), Bytes(s.size()), &a);
    EXPECT_EQ(hg::test::ThreadAllocations(), before);
    EXPECT_EQ(a.Frames(), 480000u);
    EXPECT_EQ(a.Blocks(), 100u - hg::NoiseAnalysis::kPrimingBlocks);
}

} // namespace
