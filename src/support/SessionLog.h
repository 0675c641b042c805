#pragma once

#include <QString>

namespace kestrik {

// Writes `line` to stderr, which the session's log keeps: what the app says there is heard
// whether or not the desktop shows notifications.
void writeToSessionLog(const QString &line);

} // namespace kestrik
