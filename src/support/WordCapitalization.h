#pragma once

#include <QString>

namespace kestrik {

// Every word with its first character in title case and the rest in lower case, as list
// statuses are offered ("in progress" → "In Progress", "QA" → "Qa").
//
// A word is a run of letters, digits, combining marks and apostrophes; any other character
// (a space, a hyphen, a slash) ends it, so "in-review" reads "In-Review" and "don't" reads
// "Don't". A word that starts with a digit keeps its letters in lower case ("2nd" → "2nd").
// The mapping is per character: no locale rules (such as the Turkish dotted i) apply.
QString capitalizedWords(const QString &text);

} // namespace kestrik
