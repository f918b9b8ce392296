// Tests of the report texts: the JSON read back with Qt's JSON parser (the
// schema's keys, null for what is not a finite number, escaping), the CSV's
// columns and rows, and the report file names.
#include "measure/analysis/Report.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <sstream>

namespace {

// Non-finite values that the report must write as JSON null or as empty CSV cells.
constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Sets only the level, its 95 % interval and its block count; other Level fields keep their
// defaults.
hg::Level MakeLevel(double dBFS, double lo, double hi, std::size_t blocks)
{
    hg::Level l;
    l.dBFS = dBFS;
    l.ci95Low = lo;
    l.ci95High = hi;
    l.blocks = blocks;
    return l;
}

// Two inputs of three blocks each; Input 2 the quieter by 10 dB(A), its
// spectrum empty in one bin (digital silence there).
hg::ReportData Fixture()
{
    hg::ReportData d;
    d.seconds = 5;
    hg::ReportInput &a = d.inputs[0];
    a.device = "Mic \"front\" \\ left\tÄ";
    a.deviceNumber = 0;
    a.readout = "Peak: 3.1623% / -30.0 dB | Avg: -70.1 dB";
    // Read back as a linear 0.125 and as "percent" 50.
    a.volume = 0.125; // the server's 50 %
    a.complete = true;
    // Reported as "samples" 480000, twice the frame count.
    a.frames = 240000;
    // 20·log10(0.031623) ≈ -30.0 dB, the peak dB checked within 1e-4.
    a.peak = 0.031623f;
    // Levels in weighting order Z, A, 468; the 468 level has a NaN interval.
    a.levels = {MakeLevel(-40.0, -40.1, -39.9, 3), MakeLevel(-41.25, -41.5, -41.0, 3), MakeLevel(-35.5, kNaN, kNaN, 3)};
    a.dcOffsetDbfs = -kInf;
    // Bin densities: 1e-8 becomes the -80 dB in CSV row 2, and 1e-6/1e-7 and 1e-9/1e-10 give the
    // 10 dB differences of rows 1 and 3.
    a.spectrumDensity = {1e-6, 1e-8, 1e-9};
    // Per-weighting block powers; 1e-4 is -40 dB, the first Z block of CSV row 4.
    a.blockPowers = {std::vector<double>{1e-4, 1e-4, 1e-4}, std::vector<double>{7e-5, 8e-5, 7.5e-5},
                     std::vector<double>{3e-4, 2e-4, 2.5e-4}};
    // With CSV block index 2 read at 0.5 s, blocks are 0.1 s apart starting here.
    a.firstBlockSeconds = 0.3;
    hg::ReportInput &b = d.inputs[1];
    // Input 2 sets no device, number, readout, volume or peak, so all of these must come out null.
    b.complete = false;
    b.frames = 120000;
    b.levels = {MakeLevel(-50.0, -50.2, -49.8, 2), MakeLevel(-51.25, -51.5, -51.0, 2),
                MakeLevel(-kInf, -kInf, -kInf, 2)};
    b.dcOffsetDbfs = kNaN;
    b.spectrumDensity = {1e-7, 0.0, 1e-10};
    // Two blocks against Input 1's three, leaving empty input2 cells in each weighting's third
    // block row.
    b.blockPowers = {std::vector<double>{1e-5, 1e-5}, std::vector<double>{7e-6, 8e-6}, std::vector<double>{0, 0}};
    b.firstBlockSeconds = 0.3;
    hg::ComparisonResult &c = d.comparison;
    // Index 1 is A, the comparison's weighting; index 0 is Z; index 2 (468) stays unset and its dB
    // must be null.
    c.differences[1] = {true, 10.0, 9.7, 10.3};
    c.differences[0] = {true, 10.0, 9.5, 10.5};
    c.quieter = hg::Quieter::Input2;
    c.verdict = "Input 2 is quieter by 10.0 dB(A) (95 % confidence: 9.7 to 10.3 dB).";
    c.warnings = {"first \"warning\"", "second"};
    return d;
}

// A parse error fails the test and prints the text; the object is still returned (empty if the
// text is not an object) so later checks fail visibly.
QJsonObject ParseJson(const std::string &text)
{
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(QByteArray::fromStdString(text), &error);
    EXPECT_EQ(error.error, QJsonParseError::NoError) << error.errorString().toStdString() << "\n" << text;
    return doc.object();
}

TEST(ReportJson, HoldsTheSchemaTheComparisonAndEachInputsLevels)
{
    const std::string text = hg::ReportJson(Fixture());
    // Key order is checked on the raw text, because QJsonObject keeps keys sorted and cannot show
    // which came first.
    ASSERT_EQ(text.substr(0, 16), "{\n  \"schema\": 2,") << "the schema comes first";
    EXPECT_EQ(text.back(), '\n');
    const QJsonObject root = ParseJson(text);
    EXPECT_EQ(root.value("schema").toInt(), 2);
    EXPECT_EQ(root.value("seconds").toDouble(), 5.0);

    const QJsonObject c = root.value("comparison").toObject();
    EXPECT_EQ(c.value("weighting").toString(), "A");
    EXPECT_EQ(c.value("difference_dB").toDouble(), 10.0);
    EXPECT_EQ(c.value("ci95_dB").toArray(), (QJsonArray{9.7, 10.3}));
    EXPECT_EQ(c.value("quieter").toString(), "Input 2");
    EXPECT_EQ(c.value("verdict").toString().toStdString(), Fixture().comparison.verdict);
    EXPECT_EQ(c.value("warnings").toArray(), (QJsonArray{"first \"warning\"", "second"}));
    const QJsonObject differences = root.value("differences").toObject();
    EXPECT_EQ(differences.value("Z").toObject().value("ci95_dB").toArray(), (QJsonArray{9.5, 10.5}));
    EXPECT_TRUE(differences.value("468").toObject().value("dB").isNull()) << "an unknown difference";

    const QJsonArray inputs = root.value("inputs").toArray();
    ASSERT_EQ(inputs.size(), 2);
    const QJsonObject in1 = inputs[0].toObject(), in2 = inputs[1].toObject();
    EXPECT_EQ(in1.value("input").toInt(), 1);
    EXPECT_EQ(in1.value("device").toString(), QString::fromUtf8("Mic \"front\" \\ left\tÄ"));
    EXPECT_EQ(in1.value("device_number").toInt(), 0);
    EXPECT_EQ(in1.value("readout").toString(), "Peak: 3.1623% / -30.0 dB | Avg: -70.1 dB");
    EXPECT_EQ(in1.value("volume").toObject().value("percent").toInt(), 50);
    EXPECT_EQ(in1.value("volume").toObject().value("linear").toDouble(), 0.125);
    EXPECT_TRUE(in1.value("complete").toBool());
    EXPECT_EQ(in1.value("samples").toInteger(), 480000);
    EXPECT_NEAR(in1.value("peak").toObject().value("dB").toDouble(), -30.0, 1e-4);
    const QJsonObject a1 = in1.value("levels").toObject().value("A").toObject();
    EXPECT_EQ(a1.value("dBFS").toDouble(), -41.25);
    EXPECT_EQ(a1.value("ci95_dB").toArray(), (QJsonArray{-41.5, -41.0}));
    EXPECT_EQ(a1.value("blocks").toInt(), 3);
    EXPECT_TRUE(in1.value("dc_offset_dBFS").isNull()) << "-inf has no JSON number";

    // What is not known or not finite is null, never a made-up number.
    EXPECT_TRUE(in2.value("device").isNull());
    EXPECT_TRUE(in2.value("device_number").isNull());
    EXPECT_TRUE(in2.value("readout").isNull());
    EXPECT_TRUE(in2.value("volume").isNull());
    EXPECT_FALSE(in2.value("complete").toBool());
    EXPECT_TRUE(in2.value("peak").toObject().value("dB").isNull()) << "a peak of 0";
    const QJsonObject silent = in2.value("levels").toObject().value("468").toObject();
    EXPECT_TRUE(silent.value("dBFS").isNull());
    EXPECT_EQ(silent.value("ci95_dB").toArray(), (QJsonArray{QJsonValue(), QJsonValue()}));
    EXPECT_EQ(silent.value("blocks").toInt(), 2);
}

TEST(ReportJson, QuieterIsNullWithoutAWinner)
{
    hg::ReportData d = Fixture();
    d.comparison.quieter = hg::Quieter::None;
    // An interval of -0.3 to 0.5 dB spans zero, matching Quieter::None.
    d.comparison.differences[1] = {true, 0.1, -0.3, 0.5};
    EXPECT_TRUE(ParseJson(hg::ReportJson(d)).value("comparison").toObject().value("quieter").isNull());
    d.comparison.quieter = hg::Quieter::Input1;
    EXPECT_EQ(ParseJson(hg::ReportJson(d)).value("comparison").toObject().value("quieter").toString(), "Input 1");
    // No difference at all (too little audio): null, not 0.
    d.comparison = hg::ComparisonResult{};
    // A difference marked not valid, with NaN values, must give null rather than a number.
    d.comparison.differences[1] = {false, kNaN, kNaN, kNaN};
    const QJsonObject c = ParseJson(hg::ReportJson(d)).value("comparison").toObject();
    EXPECT_TRUE(c.value("difference_dB").isNull());
    EXPECT_TRUE(c.value("quieter").isNull());
    EXPECT_EQ(c.value("warnings").toArray().size(), 0);
}

// Splits on CR LF and then on commas, with no quote handling; the tested cells hold no commas.
std::vector<std::vector<std::string>> CsvRows(const std::string &text)
{
    std::vector<std::vector<std::string>> rows;
    std::size_t at = 0;
    while (at < text.size()) {
        const std::size_t end = text.find("\r\n", at);
        // A last line without CR LF fails here and ends the parse.
        EXPECT_NE(end, std::string::npos) << "every line ends with CR LF";
        if (end == std::string::npos)
            break;
        std::vector<std::string> cells;
        std::stringstream line(text.substr(at, end - at));
        std::string cell;
        while (std::getline(line, cell, ','))
            cells.push_back(cell);
        // getline drops a trailing empty field: "a,," yields "a" and "" only, so one empty cell is
        // appended to make the three.
        if (!text.substr(at, end - at).empty() && text[end - 1] == ',')
            cells.emplace_back();
        rows.push_back(cells);
        at = end + 2;
    }
    return rows;
}

TEST(ReportCsv, HasBothSpectraAndEveryBlockInSevenColumns)
{
    const auto rows = CsvRows(hg::ReportCsv(Fixture()));
    // Header, three bins, then 3 + 3 + 3 block rows (the longer input counts).
    ASSERT_EQ(rows.size(), 1u + 3u + 9u);
    EXPECT_EQ(rows[0], (std::vector<std::string>{"table", "index", "frequency_Hz", "time_s", "input1_dB", "input2_dB",
                                                 "difference_dB"}));
    for (std::size_t i = 0; i < rows.size(); ++i)
        EXPECT_EQ(rows[i].size(), 7u) << "row " << i;

    // Bin 1: 2.9296875 Hz; -80 and -inf (empty) dB re FS^2/Hz, no difference.
    EXPECT_EQ(rows[2], (std::vector<std::string>{"spectrum", "1", "2.9296875", "", "-80", "", ""}));
    EXPECT_EQ(rows[1][0], "spectrum");
    EXPECT_NEAR(std::stod(rows[1][6]), 10.0, 1e-9);
    EXPECT_NEAR(std::stod(rows[3][6]), 10.0, 1e-9);

    // Blocks: Z first; the third block exists on Input 1 only.
    EXPECT_EQ(rows[4][0], "blocks_Z");
    EXPECT_EQ(rows[4][3], "0.3");
    EXPECT_NEAR(std::stod(rows[4][4]), -40.0, 1e-9);
    EXPECT_NEAR(std::stod(rows[4][5]), -50.0, 1e-9);
    EXPECT_EQ(rows[6][1], "2");
    EXPECT_NEAR(std::stod(rows[6][3]), 0.5, 1e-12);
    // Input 2 has only two blocks, so its cell in block index 2 is empty.
    EXPECT_EQ(rows[6][5], "");
    EXPECT_EQ(rows[7][0], "blocks_A");
    EXPECT_EQ(rows[10][0], "blocks_468");
    // Row 10 is block 0 of the 468 table, where Input 2's power 0 has no finite dB.
    EXPECT_EQ(rows[10][5], "") << "a block of digital silence has no finite level";
    for (std::size_t i = 4; i < rows.size(); ++i)
        EXPECT_EQ(rows[i][6], "") << "blocks of two inputs are not the same moments";
}

TEST(ReportPaths, NameTheThreeFiles)
{
    struct Case {
        std::string chosen;
        bool folder;
        std::string base;
    } cases[] = {
        {"/home/u/reports", true, "/home/u/reports/noise-comparison"},
        {"/home/u/reports/", true, "/home/u/reports/noise-comparison"},
        {"/home/u/run1", false, "/home/u/run1"},
        {"/home/u/run1.JSON", false, "/home/u/run1"},
        {"/home/u/run1.png", false, "/home/u/run1"},
        {"/home/u/run1.txt", false, "/home/u/run1.txt"},
        {"/home/u.d/run1", false, "/home/u.d/run1"},
        {"/home/u/.csv", false, "/home/u/.csv"},
    };
    // A folder gets "noise-comparison" appended once, even with a trailing slash; only .json (in
    // any case) and .png extensions are stripped, while .txt, a dot in a directory name, and a
    // bare ".csv" name stay part of the base.
    for (const Case &c : cases) {
        const hg::ReportPaths p = hg::ReportPathsFor(c.chosen, c.folder);
        EXPECT_EQ(p.png, c.base + ".png") << c.chosen;
        EXPECT_EQ(p.csv, c.base + ".csv") << c.chosen;
        EXPECT_EQ(p.json, c.base + ".json") << c.chosen;
    }
}

} // namespace
