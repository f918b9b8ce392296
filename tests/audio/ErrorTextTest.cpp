// The capture library's words for its error codes against the README's
// table of capture error codes: the same codes, names and sentences, code by
// code, and the command line's message for a server that does not answer as
// the README quotes it. Reads README.md from the source tree; needs no
// server. Main test thread.
#include "hushcapture.h"

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <string>

#ifndef HG_SOURCE_DIR
#error "HG_SOURCE_DIR must name the project's source folder"
#endif

namespace {

std::string readme()
{
    std::ifstream in(std::string(HG_SOURCE_DIR) + "/README.md");
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

struct Row {
    std::string name, text;
};

// The rows of the table under "## Capture error codes", by code.
std::map<int, Row> readme_codes(const std::string &text)
{
    std::map<int, Row> rows;
    const std::size_t start = text.find("\n## Capture error codes\n");
    if (start == std::string::npos)
        return rows;
    const std::size_t end = text.find("\n## ", start + 1);
    std::istringstream section(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
    const std::regex row(R"(^\| *(-?\d+) *\| *`(\w+)` *\| *(.*?) *\|$)");
    for (std::string line; std::getline(section, line);) {
        std::smatch m;
        if (std::regex_match(line, m, row)) {
            EXPECT_TRUE(rows.emplace(std::stoi(m[1]), Row{m[2], m[3]}).second) << "code listed twice: " << m[1];
        }
    }
    return rows;
}

TEST(ErrorText, TheLibrarysWordsAreTheReadmesCodeByCode)
{
    const std::map<int, Row> rows = readme_codes(readme());
    ASSERT_FALSE(rows.empty()) << "no table of capture error codes in README.md";
    // Every code of hushcapture.h, each in the README's table.
    const std::pair<int, const char *> codes[] = {
        {BASS_OK, "BASS_OK"},
        {BASS_ERROR_SERVER, "BASS_ERROR_SERVER"},
        {BASS_ERROR_DEVICE, "BASS_ERROR_DEVICE"},
        {BASS_ERROR_ALREADY, "BASS_ERROR_ALREADY"},
        {BASS_ERROR_INIT, "BASS_ERROR_INIT"},
        {BASS_ERROR_HANDLE, "BASS_ERROR_HANDLE"},
        {BASS_ERROR_ILLPARAM, "BASS_ERROR_ILLPARAM"},
        {BASS_ERROR_FORMAT, "BASS_ERROR_FORMAT"},
        {BASS_ERROR_START, "BASS_ERROR_START"},
        {BASS_ERROR_NOTAVAIL, "BASS_ERROR_NOTAVAIL"},
        {BASS_ERROR_MEM, "BASS_ERROR_MEM"},
        {BASS_ERROR_LOST, "BASS_ERROR_LOST"},
        {BASS_ERROR_BUSY, "BASS_ERROR_BUSY"},
        {BASS_ERROR_CALLBACK, "BASS_ERROR_CALLBACK"},
        {BASS_ERROR_TIMEOUT, "BASS_ERROR_TIMEOUT"},
        {BASS_ERROR_UNKNOWN, "BASS_ERROR_UNKNOWN"},
    };
    EXPECT_EQ(rows.size(), std::size(codes)) << "the README lists codes the library does not have";
    for (const auto &[code, name] : codes) {
        SCOPED_TRACE(name);
        const auto it = rows.find(code);
        ASSERT_NE(it, rows.end()) << "missing in the README";
        EXPECT_EQ(it->second.name, name);
        EXPECT_STREQ(HG_ErrorName(code), name);
        EXPECT_EQ(HG_ErrorText(code), it->second.text);
        // A clause that a message completes with the code.
        const std::string summary = HG_ErrorSummary(code);
        EXPECT_FALSE(summary.empty());
        EXPECT_EQ(summary.find('\n'), std::string::npos);
        EXPECT_NE(summary.back(), '.');
    }
}

TEST(ErrorText, CodesNotListedGetTheWordsOfUnknown)
{
    for (int code : {-1, 15, 98, 100, 0x7fffffff}) {
        SCOPED_TRACE(code);
        EXPECT_STREQ(HG_ErrorName(code), "BASS_ERROR_UNKNOWN");
        EXPECT_STREQ(HG_ErrorSummary(code), HG_ErrorSummary(BASS_ERROR_UNKNOWN));
        EXPECT_STREQ(HG_ErrorText(code), HG_ErrorText(BASS_ERROR_UNKNOWN));
    }
}

// The command line builds this message from the summary; the README quotes it.
TEST(ErrorText, TheCommandLinesTimeoutMessageIsTheOneTheReadmeQuotes)
{
    const std::string message = std::string("`") + HG_ErrorSummary(BASS_ERROR_TIMEOUT) +
                                " (BASS error code: " + std::to_string(BASS_ERROR_TIMEOUT) + ").`";
    std::string text = readme();
    // The README wraps its lines: compare with every line break made a space.
    for (char &c : text)
        if (c == '\n')
            c = ' ';
    EXPECT_NE(text.find(message), std::string::npos) << message;
}

} // namespace
