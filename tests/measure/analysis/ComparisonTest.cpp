// The comparison of two inputs: differences, the verdict texts and the
// warnings. Summaries are made by hand, so each case states its figures.
// Test thread.
#include "measure/analysis/Comparison.h"

#include <gtest/gtest.h>

#include <cmath>

namespace hg {
namespace {

// A level of `blocks` blocks with the given standard error in dB.
Level MakeLevel(double dBFS, double standardErrorDb, std::size_t blocks = 100)
{
    Level l;
    l.dBFS = dBFS;
    l.standardErrorDb = standardErrorDb;
    l.blocks = blocks;
    return l;
}

// An input whose Z, A and 468 levels are all `level`, 10 s long, clean.
InputSummary Input(const Level &level)
{
    InputSummary s;
    s.levels = {level, level, level};
    s.frames = 480000;
    s.peak = 0.01f;
    s.dcOffsetDbfs = -90.0;
    return s;
}

ComparisonResult CompareClean(const Level &one, const Level &two, std::string_view sep = ".")
{
    return Compare({Input(one), Input(two)}, {}, 10.0, sep);
}

TEST(ComparisonTest, DifferenceIntervalIsWelchs)
{
    // se 0.3 dB over 10 blocks and 0.1 dB over 40: 11.08 degrees of
    // freedom, half width t * sqrt(0.1) = 0.69540 (scipy).
    const LevelDifference d = DifferenceOf(MakeLevel(-60.0, 0.3, 10), MakeLevel(-62.5, 0.1, 40));
    ASSERT_TRUE(d.known);
    EXPECT_DOUBLE_EQ(d.dB, 2.5);
    EXPECT_NEAR(d.ci95High - d.dB, 0.6954034, 1e-6);
    EXPECT_NEAR(d.dB - d.ci95Low, 0.6954034, 1e-6);

    EXPECT_FALSE(DifferenceOf(MakeLevel(-60, 0.1, 1), MakeLevel(-60, 0.1)).known);
    EXPECT_FALSE(DifferenceOf(MakeLevel(-INFINITY, 0.0), MakeLevel(-60, 0.1)).known);
    EXPECT_FALSE(DifferenceOf(MakeLevel(NAN, NAN, 0), MakeLevel(-60, 0.1)).known);
}

TEST(ComparisonTest, VerdictTexts)
{
    // With se 0.02 dB and 100 blocks each the half width is 0.0558 dB.
    const struct Case {
        const char *what;
        Level one, two;
        const char *separator;
        Quieter quieter;
        const char *verdict;
    } cases[] = {
        {"input 2 quieter", MakeLevel(-60.0, 0.02), MakeLevel(-69.9, 0.02), ".", Quieter::Input2,
         "Input 2 is quieter by 9.9 dB(A) (95 % confidence: 9.8 to 10.0 dB)."},
        {"input 1 quieter", MakeLevel(-70.0, 0.02), MakeLevel(-60.0, 0.02), ".", Quieter::Input1,
         "Input 1 is quieter by 10.0 dB(A) (95 % confidence: 9.9 to 10.1 dB)."},
        {"decimal comma", MakeLevel(-60.0, 0.02), MakeLevel(-69.9, 0.02), ",", Quieter::Input2,
         "Input 2 is quieter by 9,9 dB(A) (95 % confidence: 9,8 to 10,0 dB)."},
        // se 0.145 dB each over 50 blocks: half width 0.407 dB.
        {"interval holds 0", MakeLevel(-60.0, 0.145, 50), MakeLevel(-60.1, 0.145, 50), ".", Quieter::None,
         "No difference can be told apart: 0.1 dB(A) (95 % confidence: -0.3 to 0.5 dB). Measure longer."},
        {"real but tiny", MakeLevel(-60.0, 0.02), MakeLevel(-60.2, 0.02), ".", Quieter::Input2,
         "Input 2 is quieter by 0.2 dB(A), a difference too small to hear (95 % confidence: 0.1 to 0.3 dB)."},
        {"tiny, input 1", MakeLevel(-60.4, 0.02), MakeLevel(-60.0, 0.02), ".", Quieter::Input1,
         "Input 1 is quieter by 0.4 dB(A), a difference too small to hear (95 % confidence: 0.3 to 0.5 dB)."},
        {"shown as 0.5 is not tiny", MakeLevel(-60.0, 0.02), MakeLevel(-60.46, 0.02), ".", Quieter::Input2,
         "Input 2 is quieter by 0.5 dB(A) (95 % confidence: 0.4 to 0.5 dB)."},
        {"too little audio", MakeLevel(-60.0, INFINITY, 1), MakeLevel(-70.0, 0.02), ".", Quieter::None,
         "Too little audio was captured for a verdict. Measure longer."},
        {"nothing captured", MakeLevel(NAN, NAN, 0), MakeLevel(NAN, NAN, 0), ".", Quieter::None,
         "Too little audio was captured for a verdict. Measure longer."},
        {"digital silence", MakeLevel(-60.0, 0.02), MakeLevel(-INFINITY, 0.0), ".", Quieter::None,
         "Input 2 delivered only digital silence: there is no level to compare. Is it muted?"},
        {"both silent", MakeLevel(-INFINITY, 0.0), MakeLevel(-INFINITY, 0.0), ".", Quieter::None,
         "Both inputs delivered only digital silence: there is no level to compare."},
        {"equal signals", MakeLevel(-60.0, 0.0), MakeLevel(-60.0, 0.0), ".", Quieter::None,
         "No difference can be told apart: 0.0 dB(A) (95 % confidence: 0.0 to 0.0 dB). Measure longer."},
    };
    for (const Case &c : cases) {
        const ComparisonResult r = CompareClean(c.one, c.two, c.separator);
        EXPECT_EQ(r.verdict, c.verdict) << c.what;
        EXPECT_EQ(r.quieter, c.quieter) << c.what;
        EXPECT_TRUE(r.warnings.empty()) << c.what << ": " << r.warnings.front();
    }
}

// A winner is named exactly when the interval misses 0, however narrow the
// margin.
TEST(ComparisonTest, QuieterIsNoneExactlyWhenTheIntervalHoldsZero)
{
    for (double difference : {-0.3, -0.1, -0.05, 0.0, 0.05, 0.1, 0.3}) {
        const ComparisonResult r = CompareClean(MakeLevel(-60.0 + difference, 0.04, 30), MakeLevel(-60.0, 0.04, 30));
        const LevelDifference &d = r.differences[static_cast<std::size_t>(Weighting::A)];
        const bool holdsZero = d.ci95Low <= 0 && d.ci95High >= 0;
        EXPECT_EQ(r.quieter == Quieter::None, holdsZero) << difference;
        if (!holdsZero) {
            EXPECT_EQ(r.quieter, difference > 0 ? Quieter::Input2 : Quieter::Input1) << difference;
        }
    }
}

TEST(ComparisonTest, Warnings)
{
    const Level level = MakeLevel(-60.0, 0.02);
    struct Case {
        const char *what;
        std::array<InputConditions, 2> conditions;
        InputSummary one, two;
        std::vector<std::string> warnings;
    };
    InputSummary clipped = Input(level);
    clipped.clippedSamples = 12;
    clipped.peak = 1.0f;
    InputSummary offset = Input(level);
    offset.dcOffsetDbfs = -32.46;
    InputSummary smallOffset = Input(level);
    smallOffset.dcOffsetDbfs = -40.0;
    InputSummary shortRun = Input(level);
    shortRun.frames = 201600;
    InputSummary invalid = Input(level);
    invalid.invalidSamples = 1;
    const Case cases[] = {
        {"volumes differ",
         {InputConditions{"a", 1.0, false}, InputConditions{"b", 0.5, false}},
         Input(level),
         Input(level),
         {"Capture volumes differ (Input 1: 100 %, Input 2: 50 %): compare at equal gain, with both at 100 %."}},
        {"volumes equal, not 100 %",
         {InputConditions{"a", 0.5, false}, InputConditions{"b", 0.504, false}},
         Input(level),
         Input(level),
         {"Capture volumes are not at 100 % (Input 1: 50 %, Input 2: 50 %): compare at equal gain, with both at "
          "100 %."}},
        {"one volume unknown",
         {InputConditions{"a", std::nullopt, false}, InputConditions{"b", 0.8, false}},
         Input(level),
         Input(level),
         {"Capture volumes are not at 100 % (Input 1: unknown, Input 2: 80 %): compare at equal gain, with both "
          "at 100 %."}},
        {"both at 100 %, or unknown",
         {InputConditions{"a", 1.0, false}, InputConditions{"b", std::nullopt, false}},
         Input(level),
         Input(level),
         {}},
        {"same source",
         {InputConditions{"Mic", 1.0, false}, InputConditions{"Mic", 1.0, false}},
         Input(level),
         Input(level),
         {"Both inputs capture the same source (Mic): the comparison measures one device against itself."}},
        {"lost",
         {InputConditions{"a", 1.0, false}, InputConditions{"b", 1.0, true}},
         Input(level),
         shortRun,
         {"Input 2 stopped capturing during the run: its levels cover only the time before."}},
        {"short capture", {}, shortRun, Input(level), {"Input 1 captured only 4.2 s of the 10.0 s run."}},
        {"clipping", {}, Input(level), clipped, {"Input 2 clipped: 12 samples at or beyond full scale."}},
        {"DC offset", {}, offset, smallOffset, {"Input 1 has a DC offset of -32.5 dBFS (above -40 dBFS)."}},
        {"invalid samples",
         {},
         invalid,
         Input(level),
         {"Input 1 delivered 1 sample that is not a number or infinite, measured as silence."}},
    };
    for (const Case &c : cases) {
        const ComparisonResult r = Compare({c.one, c.two}, c.conditions, 10.0, ".");
        EXPECT_EQ(r.warnings, c.warnings) << c.what;
    }
}

TEST(ComparisonTest, FormatDecimal)
{
    const struct {
        double value;
        int digits;
        const char *sep, *text;
    } cases[] = {{9.95, 1, ".", "9.9"},
                 {9.96, 1, ",", "10,0"},
                 {-0.04, 1, ".", "0.0"},
                 {-0.06, 1, ".", "-0.1"},
                 {-40.0, 0, ",", "-40"},
                 {3.14159, 3, "\xd9\xab",
                  "3\xd9\xab"
                  "142"},
                 {INFINITY, 1, ".", "inf"},
                 {-INFINITY, 1, ".", "-inf"},
                 {NAN, 1, ".", "nan"}};
    for (const auto &c : cases)
        EXPECT_EQ(FormatDecimal(c.value, c.digits, c.sep), c.text) << c.value;
}

} // namespace
} // namespace hg
