/*
 * Both trims share one template that moves two indexes inwards and copies what lies between; they
 * differ only in the predicate passed.
 */
#include "support/TextTrimming.h"

namespace kestrik {

namespace {

template<class Predicate>
QString trimmedBy(const QString &text, Predicate strip)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && strip(text.at(begin))) {
        ++begin;
    }
    // Stopping at begin matters for a text stripped entirely: the first loop has already brought
    // begin to end, so the result is empty.
    while (end > begin && strip(text.at(end - 1))) {
        --end;
    }
    return text.mid(begin, end - begin);
}

} // namespace

bool isWhitespace(QChar c)
{
    return c == QLatin1Char('\t') || c.category() == QChar::Separator_Space;
}

bool isLineBreak(QChar c)
{
    const char16_t u = c.unicode();
    return (u >= 0x000A && u <= 0x000D) || u == 0x0085 || u == 0x2028 || u == 0x2029;
}

QString trimWhitespaces(const QString &text)
{
    return trimmedBy(text, isWhitespace);
}

QString trimWhitespacesAndNewlines(const QString &text)
{
    return trimmedBy(text, [](QChar c) { return isWhitespace(c) || isLineBreak(c); });
}

} // namespace kestrik
