#pragma once

#include <QColor>
#include <QString>

#include <optional>

namespace kestrik {

// An opaque sRGB colour from six hexadecimal digits, with or without one leading "#"; spaces
// and tabs around the text are ignored (line breaks are not). Nothing for an absent or
// malformed text: the caller picks its own substitute.
std::optional<QColor> colorFromKestrikHex(const std::optional<QString> &text);

} // namespace kestrik
