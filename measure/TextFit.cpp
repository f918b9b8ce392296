// Text fitting of the window's controls (see TextFit.h). Window thread only.
#include "TextFit.h"

#include <QFontMetrics>
#include <QStyle>
#include <QTextLayout>

namespace hg {

bool LineShownWhole(const QFont &font, const QString &text, Qt::Alignment alignment, const QRect &space)
{
    const QFontMetrics fm(font);
    const int advance = fm.horizontalAdvance(text);
    const QRect line = QStyle::alignedRect(Qt::LeftToRight, alignment, QSize(advance, fm.height()), space);
    const QRect ink = fm.tightBoundingRect(text).translated(line.left(), line.top() + fm.ascent());
    return advance <= space.width() && (ink.isEmpty() || space.contains(ink));
}

bool WrappedShownWhole(const QFont &font, const QString &text, const QRect &space)
{
    const QFontMetrics fm(font);
    QTextLayout layout(text, font);
    QTextOption option;
    option.setWrapMode(QTextOption::WordWrap);
    layout.setTextOption(option);
    layout.beginLayout();
    qreal y = 0;
    bool whole = true;
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(space.width());
        line.setPosition(QPointF(0, y));
        const QString part = text.mid(line.textStart(), line.textLength());
        const QRect ink = fm.tightBoundingRect(part).translated(space.left(), space.top() + qRound(y + line.ascent()));
        if (line.naturalTextWidth() > space.width() || (!ink.isEmpty() && !space.contains(ink)))
            whole = false;
        y += line.height();
    }
    layout.endLayout();
    return whole;
}

QFont CondensedToFit(const QFont &font, const std::function<bool(const QFont &)> &fits)
{
    QFont f = font;
    int stretch = f.stretch() > 0 ? f.stretch() : 100;
    while (!fits(f) && stretch > kMinFontStretch)
        f.setStretch(--stretch);
    return f;
}

} // namespace hg
