// The weightings against the standards' tables: the curves themselves, and
// the response of the analysis to sines at the table frequencies (within
// 0.1 dB of the curve from 20 Hz to 20 kHz). Test thread, no display.
#include "AnalysisSignals.h"

#include "measure/analysis/NoiseAnalysis.h"
#include "measure/analysis/Weighting.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>

namespace hg {
namespace {

struct TableRow {
    double frequency; // Hz
    double dB;        // the standard's value, rounded to 0.1 dB
};

// IEC 61672-1, A weighting at the exact third-octave frequencies
// 1000 x 10^(n/10) (nominal 10 Hz ... 20 kHz).
const TableRow kATable[] = {
    {10.0, -70.4},   {12.589, -63.4}, {15.849, -56.7}, {19.953, -50.5}, {25.119, -44.7}, {31.623, -39.4},
    {39.811, -34.6}, {50.119, -30.2}, {63.096, -26.2}, {79.433, -22.5}, {100.0, -19.1},  {125.89, -16.1},
    {158.49, -13.4}, {199.53, -10.9}, {251.19, -8.6},  {316.23, -6.6},  {398.11, -4.8},  {501.19, -3.2},
    {630.96, -1.9},  {794.33, -0.8},  {1000.0, 0.0},   {1258.9, 0.6},   {1584.9, 1.0},   {1995.3, 1.2},
    {2511.9, 1.3},   {3162.3, 1.2},   {3981.1, 1.0},   {5011.9, 0.5},   {6309.6, -0.1},  {7943.3, -1.1},
    {10000.0, -2.5}, {12589.0, -4.3}, {15849.0, -6.6}, {19953.0, -9.3},
};

// ITU-R BS.468, the weighting curve's table (at the nominal frequencies).
const TableRow k468Table[] = {
    {31.5, -29.9}, {63, -23.9},  {100, -19.8}, {200, -13.8},  {400, -7.8},    {800, -1.9},    {1000, 0.0},
    {2000, 5.6},   {3150, 9.0},  {4000, 10.5}, {5000, 11.7},  {6300, 12.2},   {7100, 12.0},   {8000, 11.4},
    {9000, 10.1},  {10000, 8.1}, {12500, 0.0}, {14000, -5.3}, {16000, -11.7}, {20000, -22.2}, {31500, -42.7},
};

// The table values are rounded to 0.1 dB: the curve lies within half of it.
constexpr double kTableRounding = 0.051;
// What the analysis may deviate from the curve, 20 Hz ... 20 kHz.
constexpr double kResponseTolerance = 0.1;

bool InBand(double f)
{
    return f >= 19.9 && f <= 20000.0;
}

// The analysis' levels of a 2 s sine of amplitude 0.5 at `frequency`.
struct SineLevels {
    double z, a, itu468;
};

SineLevels MeasureSine(NoiseAnalysis &analysis, double frequency)
{
    analysis.Reset();
    test::Feed(analysis, test::Sine(frequency, 0.5, 2.0));
    return {analysis.LevelOf(Weighting::Z).dBFS, analysis.LevelOf(Weighting::A).dBFS,
            analysis.LevelOf(Weighting::Itu468).dBFS};
}

// A weighting's curve against its standard's table, and its filter's
// response to a sine at each table frequency in the band. Z and the
// weighting are both zero-phase and Z is flat there, so the ratio of the
// two is exactly the weighting filter's response to the sine.
template <std::size_t N>
void ExpectCurveAndResponse(const TableRow (&table)[N], double (*curve)(double), double SineLevels::*weighted)
{
    NoiseAnalysis analysis(5.0);
    for (const TableRow &row : table) {
        EXPECT_NEAR(curve(row.frequency), row.dB, kTableRounding) << row.frequency << " Hz";
        if (!InBand(row.frequency))
            continue;
        const SineLevels l = MeasureSine(analysis, row.frequency);
        EXPECT_NEAR(l.*weighted - l.z, curve(row.frequency), kResponseTolerance) << row.frequency << " Hz";
    }
}

TEST(WeightingTest, ACurveAndResponseFollowTheIecTable)
{
    ExpectCurveAndResponse(kATable, AWeightingDb, &SineLevels::a);
}

TEST(WeightingTest, Itu468CurveAndResponseFollowTheStandardsTable)
{
    ExpectCurveAndResponse(k468Table, Itu468WeightingDb, &SineLevels::itu468);
}

// Z is flat over the band: a sine reads its own RMS level (a full-scale
// sine -3.01 dBFS). Frequencies with whole periods in a block make the
// sine's mean square exact in every block.
TEST(WeightingTest, ZReadsTheSineLevelAcrossTheBand)
{
    NoiseAnalysis analysis(5.0);
    for (const TableRow &row : kATable) {
        if (!InBand(row.frequency))
            continue;
        const SineLevels l = MeasureSine(analysis, row.frequency);
        EXPECT_NEAR(l.z, test::SineDbfs(0.5), kResponseTolerance) << row.frequency << " Hz";
    }
    for (double f : {20.0, 1000.0, 20000.0}) {
        analysis.Reset();
        test::Feed(analysis, test::Sine(f, 1.0, 2.0));
        EXPECT_NEAR(analysis.LevelOf(Weighting::Z).dBFS, -3.0103, 0.02) << f << " Hz";
        if (f == 1000.0) {
            EXPECT_NEAR(analysis.LevelOf(Weighting::A).dBFS, -3.0103, 0.001);
            EXPECT_NEAR(analysis.LevelOf(Weighting::Itu468).dBFS, -3.0103, 0.001);
        }
    }
}

// What lies outside the band is removed from Z: DC and what lies above
// 20.1 kHz entirely; infrasound as far as a filter of +/- 121 ms can make
// the edge below 19.5 Hz steep.
TEST(WeightingTest, ZRemovesWhatLiesOutsideTheBand)
{
    struct Case {
        const char *what;
        double frequency;
        double downDb; // at least
    };
    const Case cases[] = {{"DC", 0.0, 100},    {"5 Hz", 5.0, 40},          {"7.5 Hz", 7.5, 35},
                          {"10 Hz", 10.0, 15}, {"20.5 kHz", 20500.0, 100}, {"23 kHz", 23000.0, 100}};
    NoiseAnalysis analysis(5.0);
    for (const Case &c : cases) {
        analysis.Reset();
        if (c.frequency == 0.0)
            test::Feed(analysis, std::vector<float>(2 * 96000, 0.7f));
        else
            test::Feed(analysis, test::Sine(c.frequency, 1.0, 2.0));
        const double full = c.frequency == 0.0 ? 20 * std::log10(0.7) : -3.0103;
        EXPECT_LT(analysis.LevelOf(Weighting::Z).dBFS, full - c.downDb) << c.what;
        std::printf("Z at %-8s %.1f dB down\n", c.what, full - analysis.LevelOf(Weighting::Z).dBFS);
    }
}

} // namespace
} // namespace hg
