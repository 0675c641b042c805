#pragma once

#include <QString>

namespace kestrik::views {

// A name the user gave (a quick link, an account, a template) as the text of a menu row:
// shown as written, its "&" never taken for the mark of a keyboard mnemonic.
QString literalMenuText(const QString &name);

} // namespace kestrik::views
