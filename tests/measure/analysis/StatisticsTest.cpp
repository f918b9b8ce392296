// Student's t quantile and the level of a run of blocks with its interval.
// Test thread.
#include "measure/analysis/Statistics.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

namespace hg {
namespace {

TEST(StatisticsTest, StudentT95MatchesTheTable)
{
    // Two-sided 95 % quantiles (scipy.stats.t.ppf(0.975, dof)).
    const struct {
        double dof, t;
    } table[] = {{0.5, 164.557674}, {1, 12.706205}, {2, 4.302653},  {2.5, 3.574655}, {3, 3.182446},    {5, 2.570582},
                 {10, 2.228139},    {29, 2.04523},  {30, 2.042272}, {100, 1.983972}, {1000, 1.962339}, {1e7, 1.959964}};
    for (const auto &row : table)
        EXPECT_NEAR(StudentT95(row.dof), row.t, 2e-6 * row.t) << row.dof << " degrees of freedom";
    EXPECT_TRUE(std::isinf(StudentT95(0)));
    EXPECT_TRUE(std::isinf(StudentT95(std::nan(""))));
}

TEST(StatisticsTest, LevelIsThePowerMeanWithAnIntervalFromTheSpread)
{
    BlockStatistics s;
    // Powers 1e-4, 2e-4, 3e-4, 4e-4: mean 2.5e-4, s = 1.291e-4.
    for (double p : {1e-4, 2e-4, 3e-4, 4e-4})
        s.Add(p);
    const Level l = LevelOf(s);
    EXPECT_EQ(l.blocks, 4u);
    EXPECT_NEAR(l.dBFS, 10 * std::log10(2.5e-4), 1e-12); // not the mean of the dB values
    const double se = std::sqrt(5e-8 / 3.0) / 2.0;       // s / sqrt(n)
    const double seDb = 10 / std::numbers::ln10 * se / 2.5e-4;
    EXPECT_NEAR(l.standardErrorDb, seDb, 1e-12);
    EXPECT_NEAR(l.ci95High - l.dBFS, 3.182446 * seDb, 1e-5);
    EXPECT_NEAR(l.dBFS - l.ci95Low, 3.182446 * seDb, 1e-5);
}

TEST(StatisticsTest, RunsTooShortOrSilentHaveNoFiniteInterval)
{
    BlockStatistics none;
    EXPECT_TRUE(std::isnan(LevelOf(none).dBFS));
    EXPECT_TRUE(std::isnan(LevelOf(none).ci95Low));

    BlockStatistics one;
    one.Add(0.01);
    EXPECT_NEAR(LevelOf(one).dBFS, -20.0, 1e-12);
    EXPECT_EQ(LevelOf(one).ci95Low, -INFINITY);
    EXPECT_EQ(LevelOf(one).ci95High, INFINITY);

    BlockStatistics silence;
    silence.Add(0.0);
    silence.Add(0.0);
    EXPECT_EQ(LevelOf(silence).dBFS, -INFINITY);
    EXPECT_EQ(LevelOf(silence).ci95High, -INFINITY);

    // Equal blocks: the interval closes on the level.
    BlockStatistics steady;
    for (int i = 0; i < 5; ++i)
        steady.Add(0.5);
    EXPECT_DOUBLE_EQ(LevelOf(steady).ci95Low, LevelOf(steady).ci95High);
}

} // namespace
} // namespace hg
