#include "views/style/PopoverColors.h"

namespace kestrik::views::PopoverColors {

QColor accent(const QPalette &palette)
{
    return palette.color(QPalette::Active, QPalette::Highlight);
}

QColor secondary(const QPalette &palette)
{
    return palette.color(QPalette::Active, QPalette::PlaceholderText);
}

QColor track(const QPalette &palette)
{
    QColor color = palette.color(QPalette::Active, QPalette::WindowText);
    color.setAlphaF(0.06f);
    return color;
}

QColor green()
{
    return QColor(0x28, 0xA7, 0x45);
}

QColor orange()
{
    return QColor(0xF0, 0x8C, 0x00);
}

QColor red()
{
    return QColor(0xE0, 0x35, 0x2B);
}

} // namespace kestrik::views::PopoverColors
