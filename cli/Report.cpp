// What --measure prints (see Report.h). Main thread, after the capture.
#include "cli/Report.h"

#include <algorithm>
#include <cmath>

namespace hg {

namespace {

BetterArrows ArrowsOf(const std::array<InputResult, 2> &inputs)
{
    return BetterArrowsFor(inputs[0].peak, inputs[1].peak);
}

QString PercentText(const std::optional<float> &volume)
{
    return volume ? QString::number(VolumePercent(*volume)) + QStringLiteral(" %") : QStringLiteral("unknown");
}

} // namespace

int VolumePercent(float linear)
{
    // A volume above about 2^21 % would not fit an int; no server goes near.
    if (!std::isfinite(linear) || !(linear > 0))
        return 0;
    return static_cast<int>(std::lround(std::min(std::cbrt(static_cast<double>(linear)) * 100.0, 1e9)));
}

QString VolumeWarning(const std::array<InputResult, 2> &inputs)
{
    const std::optional<float> &a = inputs[0].volume, &b = inputs[1].volume;
    const bool differ = a && b && VolumePercent(*a) != VolumePercent(*b);
    const bool off = (a && VolumePercent(*a) != 100) || (b && VolumePercent(*b) != 100);
    if (!differ && !off)
        return {};
    return (differ ? QStringLiteral("Warning: capture volumes differ (")
                   : QStringLiteral("Warning: capture volumes are not at 100 % (")) +
           QStringLiteral("Input 1: ") + PercentText(a) + QStringLiteral(", Input 2: ") + PercentText(b) +
           QStringLiteral("); a comparison is only fair at equal gain, with both at 100 %.");
}

QString VerdictText(const BetterArrows &arrows)
{
    if (arrows.LeftVisible && !arrows.RightVisible)
        return QStringLiteral("Better: Input 1");
    if (arrows.RightVisible && !arrows.LeftVisible)
        return QStringLiteral("Better: Input 2");
    return QStringLiteral("Better: equal");
}

ComparisonResult CompareInputs(const std::array<InputResult, 2> &inputs, double seconds, bool withVolumes,
                               std::string_view decimalSeparator)
{
    std::array<InputSummary, 2> summaries;
    std::array<InputConditions, 2> conditions;
    for (std::size_t i = 0; i < 2; ++i) {
        summaries[i] = inputs[i].summary;
        conditions[i].source = inputs[i].device.toStdString();
        // The comparison names volumes as percent of 1.0: given the
        // server's own fraction (the cube root of the gain), its warning
        // shows the percentages that the sound settings show, as
        // VolumeWarning does.
        if (withVolumes && inputs[i].volume && std::isfinite(*inputs[i].volume) && *inputs[i].volume >= 0)
            conditions[i].volume = std::cbrt(static_cast<double>(*inputs[i].volume));
        conditions[i].lost = inputs[i].lost;
    }
    return Compare(summaries, conditions, seconds, decimalSeparator);
}

QString PlainReport(const std::array<InputResult, 2> &inputs, double seconds, std::string_view decimalSeparator)
{
    QString out;
    for (const InputResult &r : inputs)
        out += QString::fromStdString(ReadoutText(r.peak, r.average, decimalSeparator)) + QLatin1Char('\n');
    out += VerdictText(ArrowsOf(inputs)) + QLatin1Char('\n');
    out += QString::fromStdString(CompareInputs(inputs, seconds, false, decimalSeparator).verdict) + QLatin1Char('\n');
    return out;
}

QString ComparisonWarnings(const std::array<InputResult, 2> &inputs, double seconds, std::string_view decimalSeparator)
{
    QString out;
    for (const std::string &w : CompareInputs(inputs, seconds, false, decimalSeparator).warnings)
        out += QStringLiteral("Warning: ") + QString::fromStdString(w) + QLatin1Char('\n');
    return out;
}

ReportData ReportDataOf(const std::array<InputResult, 2> &inputs, double seconds, double ranSeconds,
                        std::string_view decimalSeparator)
{
    ReportData data;
    data.seconds = seconds;
    for (std::size_t i = 0; i < 2; ++i) {
        const InputResult &r = inputs[i];
        ReportInput &in = data.inputs[i];
        in = r.measured;
        in.device = r.device.toStdString();
        in.deviceNumber = r.deviceNumber;
        in.readout = ReadoutText(r.peak, r.average, decimalSeparator);
        if (r.volume && std::isfinite(*r.volume))
            in.volume = static_cast<double>(*r.volume);
        in.complete = !r.lost;
        // The held values that the readout shows, so that the figures and
        // the readout text agree.
        in.peak = r.peak;
        in.average = r.average;
    }
    data.comparison = CompareInputs(inputs, ranSeconds, true, ".");
    data.better = VerdictText(ArrowsOf(inputs)).mid(8).toStdString(); // after "Better: "
    data.volumeWarning = VolumeWarning(inputs).toStdString();
    return data;
}

QByteArray JsonReport(const std::array<InputResult, 2> &inputs, double seconds, double ranSeconds,
                      std::string_view decimalSeparator)
{
    return QByteArray::fromStdString(ReportJson(ReportDataOf(inputs, seconds, ranSeconds, decimalSeparator)));
}

} // namespace hg
