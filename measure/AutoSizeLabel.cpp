// Self-sizing label (see AutoSizeLabel.h). Window thread only.
#include "AutoSizeLabel.h"

#include <QEvent>
#include <QFontMetrics>

#include <algorithm>

TAutoSizeLabel::TAutoSizeLabel(Anchor anchor, QWidget *parent) : QLabel(parent), anchor_(anchor)
{
    setAlignment((anchor == Anchor::Right ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignVCenter);
}

void TAutoSizeLabel::setText(const QString &text)
{
    QLabel::setText(text);
    fitToText();
}

void TAutoSizeLabel::fitToText()
{
    // The size hint counts the text's advance; a glyph that reaches past it
    // (the last "%" of a bold readout, say) gets margins for its pixels.
    const QFontMetrics fm(font());
    const QRect ink = fm.tightBoundingRect(text());
    const QMargins overhang(std::max(0, -ink.left()), 0, std::max(0, ink.right() + 1 - fm.horizontalAdvance(text())),
                            0);
    if (contentsMargins() != overhang)
        setContentsMargins(overhang);
    const QSize s = sizeHint();
    const QRect g = geometry();
    const int left = anchor_ == Anchor::Right ? g.x() + g.width() - s.width() : g.x();
    if (QRect(left, g.y(), s.width(), s.height()) != g)
        setGeometry(left, g.y(), s.width(), s.height());
}

void TAutoSizeLabel::scaleBy(int, int)
{
    fitToText();
}

void TAutoSizeLabel::changeEvent(QEvent *event)
{
    QLabel::changeEvent(event);
    if (event->type() == QEvent::FontChange)
        fitToText();
}
