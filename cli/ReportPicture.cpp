// The report's picture (see ReportPicture.h). Main thread.
#include "cli/ReportPicture.h"

#include "measure/SpectrumPlot.h"

#include <QBuffer>
#include <QGridLayout>
#include <QImage>
#include <QLabel>
#include <QPixmap>
#include <QVBoxLayout>
#include <QWidget>

#include <cmath>
#include <string>

namespace hg {

namespace {

QString Text(const std::string &s)
{
    return QString::fromStdString(s);
}

QString LevelText(const Level &level, const std::string &sep)
{
    if (level.blocks == 0 || std::isnan(level.dBFS))
        return QStringLiteral("\u2013");
    if (std::isinf(level.dBFS))
        return QStringLiteral("digital silence");
    QString t = Text(FormatDecimal(level.dBFS, 2, sep)) + QStringLiteral(" dBFS");
    if (std::isfinite(level.ci95Low) && std::isfinite(level.ci95High))
        t += QStringLiteral("  (") + Text(FormatDecimal(level.ci95Low, 2, sep)) + QStringLiteral(" to ") +
             Text(FormatDecimal(level.ci95High, 2, sep)) + QStringLiteral(")");
    return t;
}

QString DifferenceText(const LevelDifference &d, const std::string &sep)
{
    if (!d.known)
        return QStringLiteral("\u2013");
    return (d.dB > 0 ? QStringLiteral("+") : QString()) + Text(FormatDecimal(d.dB, 2, sep)) + QStringLiteral(" dB  (") +
           Text(FormatDecimal(d.ci95Low, 2, sep)) + QStringLiteral(" to ") + Text(FormatDecimal(d.ci95High, 2, sep)) +
           QStringLiteral(")");
}

QString PeakText(float peak, const std::string &sep)
{
    if (!(peak > 0))
        return QStringLiteral("-inf dBFS");
    return Text(FormatDecimal(20.0 * std::log10(static_cast<double>(peak)), 1, sep)) + QStringLiteral(" dBFS");
}

} // namespace

QByteArray ReportPicturePng(const ReportData &data, const ComparisonResult &shown, std::string_view decimalSeparator)
{
    const std::string sep(decimalSeparator);
    QWidget results;
    results.setAutoFillBackground(true);
    auto *layout = new QVBoxLayout(&results);
    auto *table = new QGridLayout;
    const QString columns[3] = {QStringLiteral("Input 1"), QStringLiteral("Input 2"),
                                QStringLiteral("Difference (1 \u2212 2)")};
    const QString rows[4] = {QStringLiteral("Z (20 Hz to 20 kHz)"), QStringLiteral("A-weighted"),
                             QStringLiteral("ITU-R 468 (RMS detector)"), QStringLiteral("Held peak")};
    QFont bold = results.font();
    bold.setBold(true);
    auto addLabel = [&](const QString &text, int row, int column, bool isHeading) {
        auto *label = new QLabel(text, &results);
        if (isHeading)
            label->setFont(bold);
        table->addWidget(label, row, column);
    };
    for (int c = 0; c < 3; ++c)
        addLabel(columns[c], 0, c + 1, true);
    for (std::size_t w = 0; w < kWeightingCount; ++w) {
        const int row = static_cast<int>(w) + 1;
        addLabel(rows[w], row, 0, true);
        for (int i = 0; i < 2; ++i)
            addLabel(LevelText(data.inputs[static_cast<std::size_t>(i)].levels[w], sep), row, i + 1, false);
        addLabel(DifferenceText(shown.differences[w], sep), row, 3, false);
    }
    addLabel(rows[3], 4, 0, true);
    for (int i = 0; i < 2; ++i)
        addLabel(PeakText(data.inputs[static_cast<std::size_t>(i)].peak, sep), 4, i + 1, false);
    table->setHorizontalSpacing(18);
    layout->addLayout(table);

    auto *verdict = new QLabel(Text(shown.verdict), &results);
    verdict->setFont(bold);
    verdict->setWordWrap(true);
    layout->addWidget(verdict);
    QStringList warnings;
    for (const std::string &w : shown.warnings)
        warnings << QStringLiteral("\u26A0 ") + Text(w);
    auto *warningLabel =
        new QLabel(warnings.isEmpty() ? QStringLiteral("No warnings.") : warnings.join(QLatin1Char('\n')), &results);
    warningLabel->setWordWrap(true);
    layout->addWidget(warningLabel);
    auto *plot = new TSpectrumPlot(&results);
    plot->SetSpectra(data.inputs[0].spectrumDensity, data.inputs[1].spectrumDensity, NoiseAnalysis::kBinHz);
    layout->addWidget(plot, 1);

    results.resize(760, 560);
    results.ensurePolished();
    layout->activate();
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    if (!results.grab().toImage().save(&buffer, "PNG"))
        return {};
    return png;
}

} // namespace hg
