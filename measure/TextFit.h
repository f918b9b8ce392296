// Whether a control's text is drawn whole, and the condensing of a font
// until it is. The window's fonts come from fontconfig, which may substitute
// a wider font for the designed one, and the one-time scaling rounds each
// font's pixel size to a whole pixel, so a text may outgrow the control it
// was designed for. Window thread only (fonts and metrics of Qt Gui).
#pragma once

#include <QFont>
#include <QRect>
#include <QString>

#include <functional>

namespace hg {

// The narrowest stretch (per cent of the normal width) a font is condensed
// to; a text that needs more stays as it is at that stretch.
inline constexpr int kMinFontStretch = 60;

// Whether every pixel that one line of `text` in `font`, aligned by
// `alignment` in `space` as a label or button draws it, lands inside `space`,
// and its advance fits the width.
bool LineShownWhole(const QFont &font, const QString &text, Qt::Alignment alignment, const QRect &space);

// The same for a word-wrapped `text` drawn from the top of `space`: every
// line's pixels inside `space`.
bool WrappedShownWhole(const QFont &font, const QString &text, const QRect &space);

// `font`, condensed one per cent of width at a time from its own stretch
// (100 when it has none) until `fits` holds for it, or until
// kMinFontStretch. A font that fits is returned unchanged.
QFont CondensedToFit(const QFont &font, const std::function<bool(const QFont &)> &fits);

} // namespace hg
