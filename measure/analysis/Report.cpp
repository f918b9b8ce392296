// The text files of a noise comparison report (see Report.h). Any thread.
#include "measure/analysis/Report.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>

namespace hg {

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// The shortest text that reads back as the same double, with '.'; "null"
// for what JSON cannot hold.
std::string JsonNumber(double value)
{
    if (!std::isfinite(value))
        return "null";
    char buffer[32];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    return std::string(buffer, result.ptr);
}

std::string JsonString(const std::string &text)
{
    std::string out = "\"";
    for (const char c : text) {
        const auto u = static_cast<unsigned char>(c);
        switch (c) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        default:
            if (u < 0x20) {
                char escaped[8];
                std::snprintf(escaped, sizeof escaped, "\\u%04x", u);
                out += escaped;
            } else {
                out += c; // UTF-8 goes through as it is
            }
        }
    }
    return out + "\"";
}

// A text, or null when it is empty.
std::string OptionalText(const std::string &text)
{
    return text.empty() ? std::string("null") : JsonString(text);
}

std::string JsonPair(double low, double high)
{
    return "[" + JsonNumber(low) + ", " + JsonNumber(high) + "]";
}

std::string JsonLevel(const Level &level)
{
    return "{\"dBFS\": " + JsonNumber(level.dBFS) + ", \"ci95_dB\": " + JsonPair(level.ci95Low, level.ci95High) +
           ", \"blocks\": " + std::to_string(level.blocks) + "}";
}

// The capture volume in the sound server's own percent (its scale is
// cubic), as the command line reports it.
long long ServerPercent(double linear)
{
    if (!std::isfinite(linear) || !(linear > 0))
        return 0;
    return std::llround(std::min(std::cbrt(linear) * 100.0, 1e9));
}

std::string CsvNumber(double value)
{
    return std::isfinite(value) ? JsonNumber(value) : std::string();
}

double PowerDb(double power)
{
    return 10.0 * std::log10(power); // -inf for 0, NaN below
}

} // namespace

ReportInput ReportInputFrom(const NoiseAnalysis &analysis)
{
    ReportInput r;
    r.frames = analysis.Frames();
    r.peak = analysis.Peak();
    for (std::size_t w = 0; w < kWeightingCount; ++w) {
        r.levels[w] = analysis.LevelOf(kWeightings[w]);
        const std::span<const double> powers = analysis.BlockPowers(kWeightings[w]);
        r.blockPowers[w].assign(powers.begin(), powers.end());
    }
    r.clippedSamples = analysis.ClippedSamples();
    r.dcOffsetDbfs = analysis.DcOffsetDbfs();
    r.spectrumDensity = analysis.SpectrumDensity();
    r.firstBlockSeconds = static_cast<double>(analysis.MeasuredFrom()) / NoiseAnalysis::kSampleRate;
    return r;
}

std::string ReportJson(const ReportData &data)
{
    const ComparisonResult &c = data.comparison;
    const std::size_t a = static_cast<std::size_t>(Weighting::A);
    const LevelDifference &d = c.differences[a];
    std::string out = "{\n  \"schema\": 2,\n";
    out += "  \"comparison\": {\n";
    out += "    \"weighting\": \"A\",\n";
    out += "    \"difference_dB\": " + JsonNumber(d.known ? d.dB : kNaN) + ",\n";
    out += "    \"ci95_dB\": " + JsonPair(d.known ? d.ci95Low : kNaN, d.known ? d.ci95High : kNaN) + ",\n";
    out += "    \"quieter\": ";
    out += c.quieter == Quieter::Input1 ? "\"Input 1\"" : c.quieter == Quieter::Input2 ? "\"Input 2\"" : "null";
    out += ",\n    \"verdict\": " + JsonString(c.verdict) + ",\n";
    out += "    \"warnings\": [";
    for (std::size_t i = 0; i < c.warnings.size(); ++i)
        out += (i ? ", " : "") + JsonString(c.warnings[i]);
    out += "]\n  },\n";
    out += "  \"seconds\": " + JsonNumber(data.seconds) + ",\n";
    out += "  \"better\": " + OptionalText(data.better) + ",\n";
    out += "  \"volume_warning\": " + OptionalText(data.volumeWarning) + ",\n";
    out += "  \"differences\": {";
    for (std::size_t w = 0; w < kWeightingCount; ++w) {
        const LevelDifference &e = c.differences[w];
        out += (w ? ", " : "") + JsonString(std::string(WeightingName(kWeightings[w]))) +
               ": {\"dB\": " + JsonNumber(e.known ? e.dB : kNaN) +
               ", \"ci95_dB\": " + JsonPair(e.known ? e.ci95Low : kNaN, e.known ? e.ci95High : kNaN) + "}";
    }
    out += "},\n";
    out += "  \"inputs\": [\n";
    for (std::size_t i = 0; i < data.inputs.size(); ++i) {
        const ReportInput &r = data.inputs[i];
        out += "    {\n";
        out += "      \"input\": " + std::to_string(i + 1) + ",\n";
        out += "      \"device\": " + (r.device.empty() ? std::string("null") : JsonString(r.device)) + ",\n";
        out +=
            "      \"device_number\": " + (r.deviceNumber < 0 ? std::string("null") : std::to_string(r.deviceNumber)) +
            ",\n";
        out += "      \"readout\": " + (r.readout.empty() ? std::string("null") : JsonString(r.readout)) + ",\n";
        out += "      \"volume\": ";
        if (r.volume && std::isfinite(*r.volume))
            out += "{\"linear\": " + JsonNumber(*r.volume) +
                   ", \"percent\": " + std::to_string(ServerPercent(*r.volume)) + "}";
        else
            out += "null";
        out += ",\n      \"complete\": " + std::string(r.complete ? "true" : "false") + ",\n";
        out += "      \"samples\": " + std::to_string(r.frames * NoiseAnalysis::kChannels) + ",\n";
        const double peakDb = r.peak > 0 ? 20.0 * std::log10(static_cast<double>(r.peak)) : kNaN;
        out += "      \"peak\": {\"linear\": " + JsonNumber(r.peak) + ", \"dB\": " + JsonNumber(peakDb) + "},\n";
        const double average = r.average.value_or(kNaN);
        const double averageDb = average > 0 ? 20.0 * std::log10(average) : kNaN;
        out += "      \"average\": {\"linear\": " + JsonNumber(average) + ", \"dB\": " + JsonNumber(averageDb) + "},\n";
        out += "      \"rms_dBFS\": " + JsonNumber(r.levels[static_cast<std::size_t>(Weighting::Z)].dBFS) + ",\n";
        out += "      \"rms_a_dBFS\": " + JsonNumber(r.levels[static_cast<std::size_t>(Weighting::A)].dBFS) + ",\n";
        out += "      \"levels\": {";
        for (std::size_t w = 0; w < kWeightingCount; ++w)
            out += (w ? ", " : "") + JsonString(std::string(WeightingName(kWeightings[w]))) + ": " +
                   JsonLevel(r.levels[w]);
        out += "},\n";
        out += "      \"clipped_samples\": " + std::to_string(r.clippedSamples) + ",\n";
        out += "      \"dc_offset_dBFS\": " + JsonNumber(r.dcOffsetDbfs) + "\n";
        out += i + 1 < data.inputs.size() ? "    },\n" : "    }\n";
    }
    out += "  ]\n}\n";
    return out;
}

std::string ReportCsv(const ReportData &data)
{
    std::string out = "table,index,frequency_Hz,time_s,input1_dB,input2_dB,difference_dB\r\n";
    const std::vector<double> &s1 = data.inputs[0].spectrumDensity;
    const std::vector<double> &s2 = data.inputs[1].spectrumDensity;
    const std::size_t bins = std::max(s1.size(), s2.size());
    for (std::size_t k = 0; k < bins; ++k) {
        const double d1 = k < s1.size() ? PowerDb(s1[k]) : kNaN;
        const double d2 = k < s2.size() ? PowerDb(s2[k]) : kNaN;
        out += "spectrum," + std::to_string(k) + "," + JsonNumber(static_cast<double>(k) * NoiseAnalysis::kBinHz) +
               ",," + CsvNumber(d1) + "," + CsvNumber(d2) + "," + CsvNumber(d1 - d2) + "\r\n";
    }
    for (std::size_t w = 0; w < kWeightingCount; ++w) {
        const std::string table = "blocks_" + std::string(WeightingName(kWeightings[w]));
        const std::vector<double> &b1 = data.inputs[0].blockPowers[w];
        const std::vector<double> &b2 = data.inputs[1].blockPowers[w];
        const std::size_t blocks = std::max(b1.size(), b2.size());
        for (std::size_t i = 0; i < blocks; ++i) {
            // Both analyses start their counted blocks at the same frame.
            const double start = (i < b1.size() ? data.inputs[0] : data.inputs[1]).firstBlockSeconds +
                                 static_cast<double>(i * NoiseAnalysis::kBlockFrames) / NoiseAnalysis::kSampleRate;
            out += table + "," + std::to_string(i) + ",," + JsonNumber(start) + "," +
                   CsvNumber(i < b1.size() ? PowerDb(b1[i]) : kNaN) + "," +
                   CsvNumber(i < b2.size() ? PowerDb(b2[i]) : kNaN) + ",\r\n";
        }
    }
    return out;
}

ReportPaths ReportPathsFor(const std::string &chosen, bool isFolder)
{
    std::string base;
    if (isFolder) {
        base = chosen;
        if (base.empty() || base.back() != '/')
            base += '/';
        base += kReportBaseName;
    } else {
        base = chosen;
        const std::size_t slash = base.rfind('/');
        const std::size_t dot = base.rfind('.');
        if (dot != std::string::npos && (slash == std::string::npos || dot > slash + 1)) {
            std::string ext = base.substr(dot);
            std::transform(ext.begin(), ext.end(), ext.begin(),
                           [](unsigned char ch) { return static_cast<char>(std::tolower(ch)); });
            if (ext == ".png" || ext == ".csv" || ext == ".json")
                base.erase(dot);
        }
    }
    return {base + ".png", base + ".csv", base + ".json"};
}

} // namespace hg
