// The compare window's spectrum plot (see SpectrumPlot.h). Window thread.
#include "SpectrumPlot.h"

#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

// Curve colours: input 1, input 2 and their difference. The legend uses the same two input
// colours.
const QColor kInput1Color(0x1f, 0x6f, 0xd0);
const QColor kInput2Color(0xe0, 0x70, 0x10);
const QColor kDifferenceColor(0x20, 0x90, 0x40);

// One point per bin where bins lie wider apart than a pixel, and one per
// pixel column (the mean power of its bins) where they crowd together, so
// that the curve shows the averaged density rather than single bins.
struct Column {
    double x;     // pixel
    double power; // mean density of the bins in the column
};

// Goes through the bins in order, from bin 1, because bin 0 at 0 Hz has no log position. It maps
// each bin's frequency onto the log axis between left and left + width. A run of bins that floor
// to the same pixel becomes one column: its power is the run's mean and its x is the first bin's
// x. For example, two bins landing at x 412.2 and 412.7 give one column at 412.2 with their mean
// power. Density of size 0 or 1 gives no columns.
std::vector<Column> Columns(const std::vector<double> &density, double binHz, double left, double width)
{
    std::vector<Column> columns;
    const double logLow = std::log10(TSpectrumPlot::kLowHz), logHigh = std::log10(TSpectrumPlot::kHighHz);
    double sum = 0;
    int count = 0;
    long current = std::numeric_limits<long>::min();
    double currentX = 0;
    for (std::size_t k = 1; k < density.size(); ++k) {
        const double f = static_cast<double>(k) * binHz;
        if (f < TSpectrumPlot::kLowHz || f > TSpectrumPlot::kHighHz)
            continue;
        const double x = left + (std::log10(f) - logLow) / (logHigh - logLow) * width;
        const long pixel = std::lround(std::floor(x));
        // A new pixel closes the previous run. The count > 0 test keeps the first bin from pushing
        // an empty column.
        if (pixel != current && count > 0) {
            columns.push_back({currentX, sum / count});
            sum = 0;
            count = 0;
        }
        if (count == 0)
            currentX = x;
        current = pixel;
        sum += density[k];
        ++count;
    }
    if (count > 0)
        columns.push_back({currentX, sum / count});
    return columns;
}

// Power 0 gives minus infinity and a negative power gives NaN. Every caller filters the result
// with isfinite.
double Db(double power)
{
    return 10.0 * std::log10(power);
}

// For example, 2000 gives "2k" and 500 gives "500".
QString FrequencyText(double f)
{
    return f >= 1000 ? QString::number(f / 1000) + QStringLiteral("k") : QString::number(f);
}

} // namespace

// The white background is filled automatically before each paint, and text is black.
TSpectrumPlot::TSpectrumPlot(QWidget *parent) : QWidget(parent)
{
    setAutoFillBackground(true);
    QPalette p = palette();
    p.setColor(QPalette::Window, Qt::white);
    p.setColor(QPalette::WindowText, Qt::black);
    setPalette(p);
}

// Index 0 holds input 1 and index 1 input 2. update() only schedules a repaint, so several calls
// before it cost one paint.
void TSpectrumPlot::SetSpectra(std::vector<double> input1, std::vector<double> input2, double binHz)
{
    FSpectra[0] = std::move(input1);
    FSpectra[1] = std::move(input2);
    FBinHz = binHz;
    update();
}

void TSpectrumPlot::Clear()
{
    // A bin width of 0 makes paintEvent build no columns, so only the grid is shown, with the
    // default dB range.
    SetSpectra({}, {}, 0);
}

void TSpectrumPlot::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing, true);
    const QFontMetrics fm(font());
    const int text = fm.height();
    // Room on the left for the dB labels, on the right for the unit after
    // the last frequency label.
    const int right = fm.horizontalAdvance(QStringLiteral("20k")) / 2 + fm.horizontalAdvance(QStringLiteral(" Hz")) + 6;
    // The left margin takes three text heights plus 8 for the dB labels. The top keeps one text
    // line for the caption and legend, and the bottom keeps one for the frequency labels.
    const QRectF all = QRectF(rect()).adjusted(6 * text / 2 + 8, text + 6, -right, -(text + 8));
    // Spectra above, difference below, sharing the frequency axis.
    const double gap = text;
    // The spectra get 68% of the height left after the gap; the difference plot gets the rest.
    const QRectF top(all.left(), all.top(), all.width(), (all.height() - gap) * 0.68);
    const QRectF bottom(all.left(), top.bottom() + gap, all.width(), all.bottom() - top.bottom() - gap);

    std::vector<Column> columns[2];
    for (int i = 0; i < 2; ++i)
        if (FBinHz > 0)
            columns[i] = Columns(FSpectra[i], FBinHz, top.left(), top.width());

    // The dB range of the spectra: whole 10 dB steps around what is shown.
    double lo = std::numeric_limits<double>::infinity(), hi = -lo;
    for (const auto &c : columns)
        for (const Column &p : c) {
            const double d = Db(p.power);
            if (std::isfinite(d)) {
                lo = std::min(lo, d);
                hi = std::max(hi, d);
            }
        }
    // This is still true when no finite level was found, because lo stays at infinity; the plot
    // then falls back to −160 to −60 dB.
    if (!(lo <= hi)) {
        lo = -160;
        hi = -60;
    }
    // The +0.01 and −0.01 push exact multiples out by one step, so curves never touch the frame.
    // For the fallback, hi −60 becomes −50 and lo −160 becomes −170. The range is at most 200 dB
    // and at least 40 dB.
    hi = std::ceil(hi / 10.0 + 0.01) * 10.0;
    lo = std::max(std::floor(lo / 10.0 - 0.01) * 10.0, hi - 200.0);
    if (hi - lo < 40)
        lo = hi - 40;

    // The difference's range: symmetric, whole 10 dB steps, at least 10.
    std::vector<QPointF> difference;
    double span = 10;
    // Columns pair by index, so the difference is formed only when both inputs gave the same
    // number of columns. Non-finite pairs are left out. span is the largest |d| rounded up to 10
    // and capped at 60; for example, d = −23.4 gives 30.
    if (!columns[0].empty() && columns[0].size() == columns[1].size()) {
        for (std::size_t j = 0; j < columns[0].size(); ++j) {
            const double d = Db(columns[0][j].power) - Db(columns[1][j].power);
            if (std::isfinite(d)) {
                difference.emplace_back(columns[0][j].x, d);
                span = std::max(span, std::ceil(std::fabs(d) / 10.0) * 10.0);
            }
        }
        span = std::min(span, 60.0);
    }

    const double logLow = std::log10(kLowHz), logHigh = std::log10(kHighHz);
    // Uses the same log mapping as Columns, so the grid lines match the curve positions.
    const auto xOf = [&](double f) { return top.left() + (std::log10(f) - logLow) / (logHigh - logLow) * top.width(); };
    const auto yTop = [&](double db) { return top.bottom() - (db - lo) / (hi - lo) * top.height(); };
    const auto yBottom = [&](double db) {
        // Values beyond ±span are pinned to the plot's edge; 0 dB is the vertical centre.
        return bottom.center().y() - std::clamp(db, -span, span) / (2 * span) * bottom.height();
    };

    // Grid and labels.
    const QPen grid(QColor(0xd8, 0xd8, 0xd8), 1);
    const QColor label(0x40, 0x40, 0x40);
    for (const double f : {20.0, 50.0, 100.0, 200.0, 500.0, 1000.0, 2000.0, 5000.0, 10000.0, 20000.0}) {
        const double x = xOf(f);
        painter.setPen(grid);
        painter.drawLine(QPointF(x, top.top()), QPointF(x, top.bottom()));
        painter.drawLine(QPointF(x, bottom.top()), QPointF(x, bottom.bottom()));
        painter.setPen(label);
        const QString t = FrequencyText(f);
        painter.drawText(QPointF(x - fm.horizontalAdvance(t) / 2.0, all.bottom() + text + 2), t);
    }
    // Above 100 dB of range, labels come every 20 dB so they do not crowd. The 1e-9 lets the label
    // at hi survive floating-point rounding.
    const double step = hi - lo > 100 ? 20 : 10;
    for (double db = lo; db <= hi + 1e-9; db += step) {
        painter.setPen(grid);
        painter.drawLine(QPointF(top.left(), yTop(db)), QPointF(top.right(), yTop(db)));
        painter.setPen(label);
        const QString t = QString::number(db, 'f', 0);
        painter.drawText(QPointF(top.left() - fm.horizontalAdvance(t) - 4, yTop(db) + fm.ascent() / 2.0 - 1), t);
    }
    for (const double db : {-span, 0.0, span}) {
        painter.setPen(db == 0 ? QPen(QColor(0xa0, 0xa0, 0xa0), 1) : grid);
        painter.drawLine(QPointF(bottom.left(), yBottom(db)), QPointF(bottom.right(), yBottom(db)));
        painter.setPen(label);
        const QString t = (db > 0 ? QStringLiteral("+") : QString()) + QString::number(db, 'f', 0);
        painter.drawText(QPointF(bottom.left() - fm.horizontalAdvance(t) - 4, yBottom(db) + fm.ascent() / 2.0 - 1), t);
    }
    painter.setPen(QPen(QColor(0x80, 0x80, 0x80), 1));
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(top);
    painter.drawRect(bottom);
    painter.setPen(label);
    painter.drawText(QPointF(top.left(), top.top() - 4), QStringLiteral("dB re FS\u00B2/Hz"));
    painter.drawText(QPointF(bottom.left() + 4, bottom.top() + fm.ascent() + 2),
                     QStringLiteral("Input 1 \u2212 Input 2, dB"));
    painter.drawText(QPointF(xOf(20000.0) + fm.horizontalAdvance(QStringLiteral("20k")) / 2.0 +
                                 fm.horizontalAdvance(QLatin1Char(' ')),
                             all.bottom() + text + 2),
                     QStringLiteral("Hz"));

    // The curves.
    painter.save();
    painter.setClipRect(top);
    for (int i = 0; i < 2; ++i) {
        QPainterPath path;
        bool open = false;
        for (const Column &p : columns[i]) {
            const double d = Db(p.power);
            // A non-finite level ends the segment, so the next finite point starts a new one
            // instead of joining across the gap.
            if (!std::isfinite(d)) {
                open = false;
                continue;
            }
            // Levels far below lo are drawn 10 dB under it. The clip rectangle cuts them, so the
            // curve leaves through the bottom edge.
            const QPointF point(p.x, yTop(std::max(d, lo - 10)));
            if (open)
                path.lineTo(point);
            else
                path.moveTo(point);
            open = true;
        }
        painter.setPen(QPen(i == 0 ? kInput1Color : kInput2Color, 1.5));
        painter.drawPath(path);
    }
    painter.restore();
    if (!difference.empty()) {
        painter.save();
        painter.setClipRect(bottom);
        QPainterPath path;
        // Omitted pairs are bridged by straight lines, because the difference path is one
        // continuous line.
        path.moveTo(difference[0].x(), yBottom(difference[0].y()));
        for (std::size_t j = 1; j < difference.size(); ++j)
            path.lineTo(difference[j].x(), yBottom(difference[j].y()));
        painter.setPen(QPen(kDifferenceColor, 1.5));
        painter.drawPath(path);
        painter.restore();
    }

    // Legend.
    double x = top.right();
    const QString names[2] = {QStringLiteral("Input 1"), QStringLiteral("Input 2")};
    // Laid out right to left from the plot's right edge: input 2's name comes first, then its 16
    // px swatch 22 px left of the name, then 14 px of space before input 1's entry.
    for (int i = 1; i >= 0; --i) {
        x -= fm.horizontalAdvance(names[i]);
        painter.setPen(label);
        painter.drawText(QPointF(x, top.top() - 4), names[i]);
        x -= 22;
        painter.setPen(QPen(i == 0 ? kInput1Color : kInput2Color, 3));
        painter.drawLine(QPointF(x, top.top() - 4 - fm.ascent() / 3.0),
                         QPointF(x + 16, top.top() - 4 - fm.ascent() / 3.0));
        x -= 14;
    }
}
