#pragma once

#include <QColor>
#include <QPalette>

namespace kestrik::views::PopoverColors {

// The accent: the desktop's selection colour.
QColor accent(const QPalette &palette);

// Secondary text and symbols: the palette's placeholder colour, a dimmed text colour.
QColor secondary(const QPalette &palette);

// Tertiary text and symbols (captions beside a value, hints, the subtask arrow): the text
// colour at 45 % opacity, fainter than the secondary.
QColor tertiary(const QPalette &palette);

// Thin separators between rows: the text colour at 10 % opacity.
QColor separator(const QPalette &palette);

// The faint wash behind the switches' segments and behind the result banner: the text
// colour at 6 % opacity, so it reads on light and dark themes alike.
QColor track(const QPalette &palette);

// Status colours of the result banner.
QColor green();
QColor orange();
QColor red();

} // namespace kestrik::views::PopoverColors
