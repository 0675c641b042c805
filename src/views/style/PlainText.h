#pragma once

#include <QString>

namespace kestrik::views {

// Text for a place that takes markup when the text looks like it (a tool tip, the details
// of a message box) that shows `text` exactly as written. Taken as markup, a text from the
// service or a name the user gave could lay out whatever it asks for, an image read from
// disk for one. `wrap` lets long lines break at spaces.
[[nodiscard]] QString plainText(const QString &text, bool wrap = false);

} // namespace kestrik::views
