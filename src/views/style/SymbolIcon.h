#pragma once

#include <QColor>
#include <QIcon>
#include <QPixmap>
#include <QString>

namespace kestrik::views::SymbolIcon {

// The program names its icons by symbol names such as "chevron.down" or
// "checkmark.circle.fill"; this maps each to one of the bundled SVG files. A name ending
// in ".fill" is drawn as a solid badge: its outer shape filled with the colour and the
// glyph inside it in white.

// Whether `symbol` has an icon.
bool isKnown(const QString &symbol);

// `symbol` drawn in `color` into a square of `logicalSize` × `logicalSize` device-independent
// pixels, rendered at `devicePixelRatio` so it stays sharp on scaled screens. `strokeWidth`
// is in units of the icons' 24-unit grid (2 is regular, 2.5 semibold). An unknown symbol
// gives a transparent pixmap of the same size.
QPixmap pixmap(const QString &symbol, int logicalSize, const QColor &color, qreal devicePixelRatio,
               qreal strokeWidth = 2.0);

// The same as an icon for buttons, rendered at the primary screen's pixel ratio.
QIcon icon(const QString &symbol, int logicalSize, const QColor &color, qreal strokeWidth = 2.0);

} // namespace kestrik::views::SymbolIcon
