// Levels of generated signals against a reference that shares no code with
// the analysis: reference_levels.py (numpy, scipy) filters the whole signal
// at once with the standards' formulas. Each signal goes to a file, the
// script reads it and prints its levels over the frames the analysis
// measured. Test thread; runs a subprocess.
#include "AnalysisSignals.h"

#include "measure/analysis/NoiseAnalysis.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

namespace hg {
namespace {

std::map<std::string, double> RunReference(const std::vector<float> &signal, std::uint64_t from, std::uint64_t to)
{
    // A fixed file name in the test temp dir; the check matters because the path is later wrapped
    // in single quotes for the shell, and a quote inside it would end the quoted word early.
    const std::string path = ::testing::TempDir() + "hg_noise_reference.f32";
    if (path.find('\'') != std::string::npos)
        ADD_FAILURE() << "temporary path with a quote: " << path;
    {
        // The inner scope closes the stream, flushing the raw float32 samples to disk before the
        // script is started to read them.
        std::ofstream file(path, std::ios::binary | std::ios::trunc);
        file.write(reinterpret_cast<const char *>(signal.data()),
                   static_cast<std::streamsize>(signal.size() * sizeof(float)));
    }
    // Every path is single-quoted so that spaces survive the shell; the frame range is passed as
    // two plain decimal arguments.
    const std::string command = std::string("'") + HG_REFERENCE_PYTHON + "' '" + HG_REFERENCE_SCRIPT + "' '" + path +
                                "' " + std::to_string(from) + " " + std::to_string(to);
    std::map<std::string, double> values;
    std::FILE *pipe = ::popen(command.c_str(), "r");
    if (!pipe) {
        ADD_FAILURE() << "cannot run " << command;
        return values;
    }
    std::string output;
    char buffer[256];
    while (std::fgets(buffer, sizeof buffer, pipe))
        output += buffer;
    const int status = ::pclose(pipe);
    // The file is removed only after pclose, when the script has finished and exited.
    std::remove(path.c_str());
    // A nonzero exit status fails the case but still parses whatever was printed, with the command
    // and output shown for diagnosis.
    EXPECT_EQ(status, 0) << command << "\n" << output;
    std::istringstream lines(output);
    lines.imbue(std::locale::classic());
    std::string name, value;
    // The output is whitespace-separated name/value pairs; a name printed twice keeps its last
    // value.
    while (lines >> name >> value)
        values[name] = value == "-inf" ? -INFINITY : std::stod(value);
    return values;
}

TEST(NoiseAnalysisReferenceTest, LevelsOfGeneratedSignalsMatchTheReference)
{
    struct Case {
        const char *what;
        std::vector<float> signal;
    };
    // Low-level noise with even-index samples raised by 0.02 and odd-index samples lowered by
    // 0.005, giving the DC measurement a nonzero mean to find.
    std::vector<float> offset = test::WhiteNoise(0.001, 3.0, 21);
    for (std::size_t i = 0; i < offset.size(); i += 2) {
        offset[i] += 0.02f;
        offset[i + 1] -= 0.005f;
    }
    const Case cases[] = {
        {"sine 20 Hz (19.95)", test::Sine(19.953, 0.5, 3.0)},
        {"sine 31.5 Hz (31.62)", test::Sine(31.623, 0.5, 3.0)},
        {"sine 100 Hz", test::Sine(100.0, 0.5, 3.0)},
        {"sine 1 kHz", test::Sine(1000.0, 0.25, 3.0)},
        {"sine 6.3 kHz (6309.6)", test::Sine(6309.6, 0.1, 3.0)},
        {"sine 12.5 kHz (12589)", test::Sine(12589.0, 0.5, 3.0)},
        {"sine 20 kHz (19953)", test::Sine(19953.0, 0.5, 3.0)},
        {"white noise, RMS 0.1", test::WhiteNoise(0.1, 3.0, 22)},
        {"pink noise, RMS 0.05", test::PinkNoise(0.05, 3.0, 23)},
        {"DC offset 0.02 / -0.005 with noise", offset},
    };
    constexpr double kLevelTolerance = 0.02; // dB
    NoiseAnalysis analysis(4.0);
    for (const Case &c : cases) {
        // Reset clears the previous case so each level comes from its own signal alone.
        analysis.Reset();
        test::Feed(analysis, c.signal);
        const std::map<std::string, double> ref =
            RunReference(c.signal, analysis.MeasuredFrom(), analysis.MeasuredTo());
        // The weightings' levels plus "DC" and "peak"; a missing key would make the ref.at calls
        // below throw.
        ASSERT_EQ(ref.size(), 5u) << c.what;
        for (Weighting w : kWeightings) {
            const double ours = analysis.LevelOf(w).dBFS;
            const double theirs = ref.at(std::string(WeightingName(w)));
            std::printf("%-36s %-3s ours %9.4f  reference %9.4f  difference %+.4f dB\n", c.what,
                        WeightingName(w).data(), ours, theirs, ours - theirs);
            EXPECT_NEAR(ours, theirs, kLevelTolerance) << c.what << ", " << WeightingName(w);
        }
        // EXPECT_NEAR cannot compare -inf with -inf (their difference is NaN), so a reference of
        // -inf is checked for exact equality.
        if (std::isinf(ref.at("DC")))
            EXPECT_EQ(analysis.DcOffsetDbfs(), ref.at("DC")) << c.what; // a mean of exactly 0
        else
            EXPECT_NEAR(analysis.DcOffsetDbfs(), ref.at("DC"), 0.01) << c.what;
        // Both sides see the same float32 samples, so the peak is one exact sample value and is
        // compared without tolerance.
        EXPECT_EQ(static_cast<double>(analysis.Peak()), ref.at("peak")) << c.what;
    }
}

} // namespace
} // namespace hg
