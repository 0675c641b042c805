/*
 * Derives the popover's colours from the palette passed in, reading the Active group throughout so
 * that they stay the same when the window loses focus; the status colours come from SystemColors
 * and take no palette.
 */
#include "views/style/PopoverColors.h"

#include "support/SystemColors.h"

namespace kestrik::views::PopoverColors {

QColor accent(const QPalette &palette)
{
    return palette.color(QPalette::Active, QPalette::Highlight);
}

QColor secondary(const QPalette &palette)
{
    return palette.color(QPalette::Active, QPalette::PlaceholderText);
}

QColor tertiary(const QPalette &palette)
{
    QColor color = palette.color(QPalette::Active, QPalette::WindowText);
    // Replaces the palette colour's own alpha rather than scaling it.
    color.setAlphaF(0.45f);
    return color;
}

QColor separator(const QPalette &palette)
{
    QColor color = palette.color(QPalette::Active, QPalette::WindowText);
    color.setAlphaF(0.10f);
    return color;
}

QColor track(const QPalette &palette)
{
    QColor color = palette.color(QPalette::Active, QPalette::WindowText);
    color.setAlphaF(0.06f);
    return color;
}

QColor green()
{
    return SystemColors::green();
}

QColor orange()
{
    return SystemColors::orange();
}

QColor red()
{
    return SystemColors::red();
}

} // namespace kestrik::views::PopoverColors
