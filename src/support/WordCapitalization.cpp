/*
 * Walks the text by code point with one flag, inWord, that decides whether a character is copied,
 * title-cased or lower-cased.
 */
#include "support/WordCapitalization.h"

namespace kestrik {

namespace {

bool isApostrophe(char32_t c)
{
    // The straight and the typographic apostrophe, and the modifier letter, count alike, so
    // "don’t" stays one word.
    return c == U'\'' || c == U'\u2019' || c == U'\u02BC';
}

bool isWordCharacter(char32_t c)
{
    return QChar::isLetterOrNumber(c) || QChar::isMark(c) || isApostrophe(c);
}

void appendCodePoint(QString &out, char32_t c)
{
    if (QChar::requiresSurrogates(c)) {
        out.append(QChar(QChar::highSurrogate(c)));
        out.append(QChar(QChar::lowSurrogate(c)));
    } else {
        out.append(QChar(static_cast<char16_t>(c)));
    }
}

} // namespace

QString capitalizedWords(const QString &text)
{
    QString out;
    out.reserve(text.size());
    bool inWord = false;
    const qsizetype size = text.size();
    for (qsizetype i = 0; i < size;) {
        char32_t c = text.at(i).unicode();
        qsizetype length = 1;
        // An unpaired surrogate is taken alone; being neither letter, number nor mark, it ends the
        // word and is copied unchanged.
        if (QChar::isHighSurrogate(c) && i + 1 < size && text.at(i + 1).isLowSurrogate()) {
            c = QChar::surrogateToUcs4(text.at(i), text.at(i + 1));
            length = 2;
        }
        if (!isWordCharacter(c)) {
            inWord = false;
            appendCodePoint(out, c);
        } else if (!inWord) {
            // Set by whatever character opens the word, even one without case: in "2nd" the digit
            // takes the title-case place, so the "n" stays lower.
            inWord = true;
            appendCodePoint(out, QChar::toTitleCase(c));
        } else {
            // The whole-string lower-casing knows the mappings that give more than one
            // character (İ → i̇), which the per-character one leaves out.
            out.append(text.mid(i, length).toLower());
        }
        // Advances by the units consumed from the source, since lower-casing may have appended
        // more.
        i += length;
    }
    return out;
}

} // namespace kestrik
