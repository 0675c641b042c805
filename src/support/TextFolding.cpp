/*
 * Strips accents by decomposing first, then folds case and recomposes.
 */
#include "support/TextFolding.h"

#include <QChar>
#include <QList>

namespace kestrik {

QString foldedForSearch(const QString &text)
{
    // Code points rather than UTF-16 units, so a character beyond U+FFFF is categorised whole.
    const QList<uint> codePoints = text.normalized(QString::NormalizationForm_D).toUcs4();
    QString bare;
    bare.reserve(text.size());
    for (const uint codePoint : codePoints) {
        const QChar::Category category = QChar::category(static_cast<char32_t>(codePoint));
        if (category == QChar::Mark_NonSpacing || category == QChar::Mark_Enclosing) {
            continue;
        }
        const char32_t unit[] = {static_cast<char32_t>(codePoint)};
        bare += QString::fromUcs4(unit, 1);
    }
    // Recomposing also rejoins Hangul syllables, whose decomposed parts are letters and so
    // survived the loop.
    return bare.toCaseFolded().normalized(QString::NormalizationForm_C);
}

} // namespace kestrik
