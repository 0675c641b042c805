#pragma once

#include <QChar>
#include <QString>

namespace kestrik {

// The program's two trim sets. QString::trimmed() matches neither: it also strips the
// line breaks U+0085, U+2028 and U+2029 and some other controls.
//
// White space: the Unicode space separators (category Zs) and the tab.
// Line breaks: U+000A to U+000D, U+0085, U+2028 and U+2029.

bool isWhitespace(QChar c);
bool isLineBreak(QChar c);

// Removes white space at both ends; line breaks are content.
QString trimWhitespaces(const QString &text);

// Removes white space and line breaks at both ends.
QString trimWhitespacesAndNewlines(const QString &text);

} // namespace kestrik
