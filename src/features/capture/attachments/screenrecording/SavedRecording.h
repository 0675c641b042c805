#pragma once

#include "support/KeptFile.h"

#include <QDateTime>
#include <QString>

#include <atomic>
#include <optional>

namespace kestrik {

// A finished movie that can no longer reach a task (the app quits while it is recorded or
// waits in its review or in the unsent task, or a run ended before it could) goes where the
// user keeps videos, under the name the review's "Save…" suggests.
namespace SavedRecording {

// "Screen Recording 2026-03-04 at 15.02.09.mov" for a movie saved at `when`, with the
// movie's own extension (mov when it has none).
QString fileName(const QDateTime &when, const QString &extension);

// Where the movie lies now, or why it is not among the user's videos.
using Outcome = KeptFile::Outcome;

// Puts the finished movie at `moviePath` into the videos folder, else into the home folder
// (KeptFile::place), under fileName() at `when`: a run cut short meanwhile leaves the movie
// where it was and no part of it under a saved name. When neither folder takes it (not writable, no room), or `stop` is set before
// the copy is named, it is renamed to that name beside itself, and `failure` says why and
// where it is. Blocking: runs off the main thread.
Outcome save(const QString &moviePath, const QDateTime &when, const std::atomic<bool> &stop);

// Removes what copies cut short left in the folders save() copies into
// (KeptFile::removeCutShortCopiesIn).
void removeCutShortCopies();

} // namespace SavedRecording
} // namespace kestrik
