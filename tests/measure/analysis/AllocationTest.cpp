// The noise analysis allocates nothing per captured block: every
// allocation is made at construction. Linked with the counting operator
// new. Test thread.
#include "tests/support/AllocationCounter.h"
#include "AnalysisSignals.h"

#include "measure/analysis/NoiseAnalysis.h"

#include <gtest/gtest.h>

namespace hg {
namespace {

TEST(NoiseAnalysisAllocationTest, FeedingAllocatesNothing)
{
    // Room for 1 s of block levels; 3 s are fed, so the run also goes past
    // the kept levels.
    NoiseAnalysis analysis(1.0);
    const std::vector<float> noise = test::PinkNoise(0.05, 3.0, 11);
    const std::uint64_t before = hg::test::ThreadAllocations();
    test::Feed(analysis, noise, 960);
    analysis.Reset();
    test::Feed(analysis, noise, 441);
    const std::uint64_t after = hg::test::ThreadAllocations();
    EXPECT_EQ(after - before, 0u);
    EXPECT_EQ(analysis.Blocks(), 27u);
}

} // namespace
} // namespace hg
