#pragma once

#include <QString>

namespace kestrik {

// The form in which a free-text search compares: accents and other combining marks
// removed ("Café" → "cafe") and case folded by the Unicode default rules (no locale
// rules), then canonically composed, so that composed and decomposed letters compare
// equal.
QString foldedForSearch(const QString &text);

} // namespace kestrik
