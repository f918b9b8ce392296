// Student's t quantile and block levels (see Statistics.h). Any thread.
#include "measure/analysis/Statistics.h"

#include <cmath>
#include <limits>
#include <numbers>

namespace hg {

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

double LogGamma(double x)
{
    int sign = 0;
    return ::lgamma_r(x, &sign); // the reentrant form: no shared sign variable
}

constexpr double kTiny = 1e-300;

// One term `aa` of the modified Lentz method: updates its C and D and gives
// the factor C x D of the fraction's value.
double LentzStep(double aa, double &c, double &d)
{
    d = 1.0 + aa * d;
    c = 1.0 + aa / c;
    if (std::fabs(d) < kTiny)
        d = kTiny;
    if (std::fabs(c) < kTiny)
        c = kTiny;
    d = 1.0 / d;
    return d * c;
}

// The continued fraction of the regularised incomplete beta function
// (modified Lentz), valid for x < (a + 1) / (a + b + 2).
double BetaFraction(double a, double b, double x)
{
    double c = 1.0, d = 1.0 - (a + b) * x / (a + 1.0);
    if (std::fabs(d) < kTiny)
        d = kTiny;
    d = 1.0 / d;
    double h = d;
    for (int m = 1; m <= 300; ++m) {
        const double m2 = 2.0 * m;
        h *= LentzStep(m * (b - m) * x / ((a - 1.0 + m2) * (a + m2)), c, d);
        const double step = LentzStep(-(a + m) * (a + b + m) * x / ((a + m2) * (a + 1.0 + m2)), c, d);
        h *= step;
        if (std::fabs(step - 1.0) < 1e-15)
            break;
    }
    return h;
}

// The regularised incomplete beta function I_x(a, b), 0 <= x <= 1.
double IncompleteBeta(double a, double b, double x)
{
    if (x <= 0)
        return 0;
    if (x >= 1)
        return 1;
    const double front = std::exp(LogGamma(a + b) - LogGamma(a) - LogGamma(b) + a * std::log(x) + b * std::log1p(-x));
    if (x < (a + 1.0) / (a + b + 2.0))
        return front * BetaFraction(a, b, x) / a;
    return 1.0 - front * BetaFraction(b, a, 1.0 - x) / b;
}

// P(|T| > t) for Student's t with `dof` degrees of freedom, t >= 0.
double TwoSidedTail(double t, double dof)
{
    return IncompleteBeta(dof / 2.0, 0.5, dof / (dof + t * t));
}

} // namespace

double StudentT95(double dof)
{
    if (!(dof > 0))
        return kInf;
    // The tail falls as t grows: bisect between 0 and an upper bound that
    // holds for dof >= 0.05 (the tail at 1e300 is far below 5 % there).
    double lo = 0.0, hi = 1.0;
    while (TwoSidedTail(hi, dof) > 0.05) {
        hi *= 2.0;
        if (hi > 1e300)
            return kInf;
    }
    for (int i = 0; i < 200 && hi - lo > 1e-13 * hi; ++i) {
        const double mid = 0.5 * (lo + hi);
        if (TwoSidedTail(mid, dof) > 0.05)
            lo = mid;
        else
            hi = mid;
    }
    return 0.5 * (lo + hi);
}

void BlockStatistics::Add(double power)
{
    ++count;
    const double delta = power - mean;
    mean += delta / static_cast<double>(count);
    m2 += delta * (power - mean);
}

double BlockStatistics::StandardError() const
{
    if (count < 2)
        return kInf;
    const double variance = m2 / static_cast<double>(count - 1);
    return std::sqrt(variance > 0 ? variance : 0.0) / std::sqrt(static_cast<double>(count));
}

Level LevelOf(const BlockStatistics &s)
{
    Level level;
    level.blocks = s.count;
    level.meanPower = s.mean;
    if (s.count == 0) {
        level.dBFS = level.ci95Low = level.ci95High = level.standardErrorDb = kNaN;
        return level;
    }
    if (!(s.mean > 0)) {
        level.dBFS = level.ci95Low = level.ci95High = -kInf;
        level.standardErrorDb = 0;
        return level;
    }
    level.dBFS = 10.0 * std::log10(s.mean);
    if (s.count < 2) {
        level.standardErrorDb = kInf;
        level.ci95Low = -kInf;
        level.ci95High = kInf;
        return level;
    }
    level.standardErrorDb = 10.0 / std::numbers::ln10 * s.StandardError() / s.mean;
    const double half = StudentT95(static_cast<double>(s.count - 1)) * level.standardErrorDb;
    level.ci95Low = level.dBFS - half;
    level.ci95High = level.dBFS + half;
    return level;
}

} // namespace hg
