/*
 * Trims the text, drops one "#" and accepts exactly six ASCII hexadecimal digits, which are then
 * split into red, green and blue.
 */
#include "support/HexColor.h"

#include <algorithm>

namespace kestrik {

namespace {

bool isSpaceOrTab(QChar c)
{
    // Line breaks are not in the space separator category, so they stay in the text and the digit
    // check rejects it.
    return c == QLatin1Char('\t') || c.category() == QChar::Separator_Space;
}

bool isHexDigit(QChar c)
{
    return (c >= QLatin1Char('0') && c <= QLatin1Char('9')) || (c >= QLatin1Char('a') && c <= QLatin1Char('f'))
        || (c >= QLatin1Char('A') && c <= QLatin1Char('F'));
}

} // namespace

std::optional<QColor> colorFromKestrikHex(const std::optional<QString> &text)
{
    if (!text) {
        return std::nullopt;
    }
    // Every space separator lies in the Basic Multilingual Plane, so UTF-16 units suffice.
    qsizetype begin = 0;
    qsizetype end = text->size();
    while (begin < end && isSpaceOrTab(text->at(begin))) {
        ++begin;
    }
    while (end > begin && isSpaceOrTab(text->at(end - 1))) {
        --end;
    }
    QStringView hex = QStringView(*text).mid(begin, end - begin);
    if (hex.startsWith(QLatin1Char('#'))) {
        hex = hex.mid(1);
    }
    if (hex.size() != 6 || !std::all_of(hex.begin(), hex.end(), isHexDigit)) {
        return std::nullopt;
    }
    // Six checked digits cannot fail to parse or overflow, so no success flag is asked for.
    // "1E90FF" gives red 30, green 144 and blue 255.
    const uint rgb = hex.toUInt(nullptr, 16);
    return QColor::fromRgb(static_cast<int>((rgb >> 16) & 0xFF), static_cast<int>((rgb >> 8) & 0xFF),
                           static_cast<int>(rgb & 0xFF));
}

} // namespace kestrik
