#pragma once

#include <QString>

#include <vector>

namespace kestrik {

// Plain text order: the texts' Unicode code points compared one by one after canonical
// composition (NFC), so that equal texts in different normal forms sort together.
// QString's own < compares UTF-16 units, which puts characters beyond U+FFFF before
// U+E000…U+FFFF.
bool textLess(const QString &a, const QString &b);

// Sorts `texts` ascending by textLess.
void sortTexts(std::vector<QString> &texts);

} // namespace kestrik
