// The statistics of the noise analysis: a level in dB from the mean power of
// blocks, with its 95 % confidence interval from their spread. Pure
// functions and a small value type: any thread.
#pragma once

#include <cstddef>
#include <cstdint>

namespace hg {

// The two-sided 95 % quantile of Student's t distribution with `dof`
// degrees of freedom (t with P(|T| <= t) = 0.95): 12.706 at 1, 1.960 in the
// limit. Fractional degrees of freedom are allowed (Welch's difference);
// +inf for dof <= 0 or NaN.
double StudentT95(double dof);

// Running mean and spread of block powers (Welford's update, so that a long
// run loses no precision). Adding allocates nothing.
struct BlockStatistics {
    std::size_t count = 0;
    double mean = 0; // mean power (mean square, full scale = 1)
    double m2 = 0;   // sum of squared deviations from the mean

    void Add(double power);
    // The standard error of the mean power, s / sqrt(n); +inf below 2 blocks.
    double StandardError() const;
};

// A level over a run of blocks. `dBFS` is 10 log10 of the mean power of the
// blocks (never a mean of dB values): a full-scale sine reads -3.01. Its
// uncertainty is the standard error of the mean power carried into dB
// (10 / ln 10 times the relative standard error), and the 95 % interval is
// dBFS -/+ t(95 %, blocks - 1) times that.
//  - no blocks: dBFS, interval and error are NaN;
//  - one block: the interval is -inf ... +inf (nothing to tell the spread);
//  - only digital silence: dBFS -inf, error 0, interval -inf ... -inf.
struct Level {
    double dBFS = 0;
    double ci95Low = 0;
    double ci95High = 0;
    double standardErrorDb = 0;
    double meanPower = 0;
    std::size_t blocks = 0;
};

Level LevelOf(const BlockStatistics &statistics);

} // namespace hg
