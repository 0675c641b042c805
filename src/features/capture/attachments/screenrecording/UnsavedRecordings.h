#pragma once

#include "features/capture/attachments/screenrecording/SavedRecording.h"

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <atomic>
#include <optional>
#include <vector>

namespace kestrik {

// The screen recordings the app holds in its private temporary folder and no task has taken
// yet: a recording's own movie, one attached to the unsent task or kept for the next one, a
// submission's copy of one, and one an earlier quit could not save elsewhere. Whatever ends
// the app (a quit, a kill, a crash), none of them is lost: a quit saves them among the
// user's videos, and so does the next start with what a run cut short left behind.
namespace UnsavedRecordings {

// The paths of those recordings in `folder`, by their names: "kestrikbar-rec-…" (a
// recording's movie), "kestrikbar-recording-…" (staged for a task), "kestrikbar-job-…-Screen
// Recording ….mov" (a submission's copy) and "Screen Recording ….mov" (left by a quit). Any
// other file is not a recording.
QStringList findIn(const QString &folder);

// Whether the movie at `path` is whole: a QuickTime file whose every box lies within the
// file, its movie header (where a movie is indexed, written last) and its media among them;
// only the media may run to the file's end without a size of its own. A movie whose writing
// was cut short, or a copy of one cut short, is not, and cannot be played. False as well once
// `stop` is set before the walk through its boxes is done.
bool isWholeMovie(const QString &path);
bool isWholeMovie(const QString &path, const std::atomic<bool> &stop);

struct Saved
{
    // The movie's path in the private folder.
    QString movie;
    SavedRecording::Outcome outcome;
};

// Saves each whole movie of `movies` among the user's videos (SavedRecording::save), named
// for `when`, or for the time each was last written when none is given. One that is not
// whole is left where it is, or removed with `removeBroken`. Stops as save() does once
// `stop` is set; what was not reached then stays where it is. Blocking: runs off the main
// thread.
std::vector<Saved> saveWhole(const QStringList &movies, const std::optional<QDateTime> &when,
                             const std::atomic<bool> &stop, bool removeBroken);

// Whether one of `movies` is whole, as the next start, which saves those, would find it;
// false when `stop` is set before one is found. Blocking: runs off the main thread.
bool holdsWholeMovie(const QStringList &movies, const std::atomic<bool> &stop);

} // namespace UnsavedRecordings
} // namespace kestrik
