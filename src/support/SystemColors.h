#pragma once

#include <QColor>

// The few named colours the program draws status in: results, warnings, priorities. One
// fixed shade each, chosen to read on light and dark backgrounds alike.
namespace kestrik::SystemColors {

inline QColor red()
{
    return QColor(0xE0, 0x35, 0x2B);
}

inline QColor orange()
{
    return QColor(0xF0, 0x8C, 0x00);
}

inline QColor green()
{
    return QColor(0x28, 0xA7, 0x45);
}

inline QColor blue()
{
    return QColor(0x1E, 0x7C, 0xE6);
}

inline QColor gray()
{
    return QColor(0x8E, 0x8E, 0x93);
}

} // namespace kestrik::SystemColors
