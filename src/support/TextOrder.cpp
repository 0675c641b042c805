/*
 * Orders texts by code point after composition, with a shortcut for plain ASCII.
 */
#include "support/TextOrder.h"

#include <QList>

#include <algorithm>

namespace kestrik {

namespace {

bool isAscii(const QString &text)
{
    return std::all_of(text.cbegin(), text.cend(), [](QChar c) { return c.unicode() < 0x80; });
}

} // namespace

bool textLess(const QString &a, const QString &b)
{
    // Composition leaves ASCII unchanged, and its UTF-16 units equal its code points, so the
    // built-in comparison gives the same order.
    if (isAscii(a) && isAscii(b)) {
        return a < b;
    }
    const auto left = a.normalized(QString::NormalizationForm_C).toUcs4();
    const auto right = b.normalized(QString::NormalizationForm_C).toUcs4();
    return std::lexicographical_compare(left.cbegin(), left.cend(), right.cbegin(), right.cend());
}

void sortTexts(std::vector<QString> &texts)
{
    // Stable, so texts differing only in normal form keep their given order.
    std::stable_sort(texts.begin(), texts.end(), textLess);
}

} // namespace kestrik
