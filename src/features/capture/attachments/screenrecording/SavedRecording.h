#pragma once

#include <QDateTime>
#include <QString>

#include <atomic>
#include <optional>

namespace kestrik {

// A finished movie that can no longer reach a task (the app quits while it is recorded or
// waits in its review or in the unsent task, or a run ended before it could) goes where the
// user keeps videos, under the name the review's "Save…" suggests.
namespace SavedRecording {

// XDG_VIDEOS_DIR, from the environment or the user's folder settings (user-dirs.dirs),
// else "Videos" in the home folder.
QString videosFolder();

// "Screen Recording 2026-03-04 at 15.02.09.mov" for a movie saved at `when`, with the
// movie's own extension (mov when it has none).
QString fileName(const QDateTime &when, const QString &extension);

struct Outcome
{
    // Where the movie lies now; empty when it could not be kept anywhere.
    QString path;
    // Why it is not among the user's videos, in a sentence; none once it is there.
    std::optional<QString> failure;
};

// Moves the finished movie at `moviePath` into the videos folder (made when missing), else
// into the home folder, under fileName() at `when`, taking no existing file's place (" (2)",
// " (3)"… when the name is taken). Moved in one step where the folders share a disk, else
// copied: the copy takes that name only once whole and flushed, and the movie is removed only
// then, so a run cut short meanwhile leaves the movie where it was and no part of it under a
// saved name. When neither folder takes it (not writable, no room), or `stop` is set before
// the copy is named, it is renamed to that name beside itself, and `failure` says why and
// where it is. Blocking: runs off the main thread.
Outcome save(const QString &moviePath, const QDateTime &when, const std::atomic<bool> &stop);

// Removes the hidden files that copies cut short left in the folders save() copies into (a
// kill, or the quit's deadline, in the middle of a copy onto a disk without unnamed files):
// the user's own regular files under the temporary names such a copy takes, nothing else.
// For a start that holds the instance locks, before it saves anything: a copy of its own
// under way would be taken too. Blocking: runs off the main thread.
void removeCutShortCopies();

} // namespace SavedRecording
} // namespace kestrik
