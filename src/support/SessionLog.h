#pragma once

#include <QString>

#include <cstdint>

namespace kestrik {

// Writes `line` to stderr, which the session's log keeps: what the app says there is heard
// whether or not the desktop shows notifications.
void writeToSessionLog(const QString &line);

// How many lines writeToSessionLog() has written in this process. Any thread: it takes no
// lock and makes nothing.
[[nodiscard]] std::uint64_t sessionLogLinesWritten();

} // namespace kestrik
