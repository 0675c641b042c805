#pragma once

#include "features/capture/attachments/screenrecording/SavedRecording.h"
#include "platform/NotificationCenter.h"

#include <QString>

#include <cstdint>

namespace kestrik {

// What the user is told of a screen recording saved among their videos, or not, when the
// app quits or starts: a line in the session's log, which keeps it, and a desktop
// notification where the desktop has a notification service.
struct RecordingNotice
{
    QString title;
    QString body;

    static QString savedTitle() { return QStringLiteral("Screen recording saved"); }
    static QString notSavedTitle() { return QStringLiteral("Screen recording not saved"); }

    // What is said of one movie's saving: `savedBody` once it is among the user's videos,
    // else why not.
    static RecordingNotice of(const SavedRecording::Outcome &outcome, const QString &savedBody);

    // "KestrikBar: <title>. <body>"
    [[nodiscard]] QString logLine() const;
    // A notification of its own, without a sound.
    [[nodiscard]] platform::NotificationRequest request() const;

    bool operator==(const RecordingNotice &) const = default;
};

// Writes `line` to stderr, which the session's log keeps.
void writeToSessionLog(const QString &line);

// How many lines writeToSessionLog() has written in this process. Any thread: it takes no
// lock and makes nothing.
[[nodiscard]] std::uint64_t sessionLogLinesWritten();

} // namespace kestrik
