#pragma once

#include <QString>

#include <atomic>
#include <optional>

namespace kestrik {

// A file of the app's private folder put among the user's own files (their videos, their
// pictures) so that it outlives the app: moved in one step where the folders share a disk,
// else copied, the copy named only once whole and flushed and the file removed only then, so
// that no end of the app (a kill, a crash, a power cut) leaves a cut-short copy under a name
// that looks kept. Never in another file's place. Blocking: runs off the main thread.
namespace KeptFile {

// Where a file put among the user's own lies, or why it could not be put there.
struct Outcome
{
    // Where the file lies now; empty when it could not be kept anywhere.
    QString path;
    // Why it is not among the user's files, in a sentence; none once it is there.
    std::optional<QString> failure;
};

// XDG_VIDEOS_DIR and XDG_PICTURES_DIR: from the environment or the user's folder settings,
// else "Videos" or "Pictures" in the home folder.
QString videosFolder();
QString picturesFolder();

// The system's sentence for an errno.
QString systemReason(int error);

struct Placed
{
    // The file's new path; empty unless it was placed.
    QString path;
    // 0, or the errno (ECANCELED once `stop` was set before the file had its name).
    int error = 0;
};

// Puts the file at `path` into `folder` (made when missing) under the first free name of
// `baseName` and `extension` (" (2)", " (3)"… when the name is taken): moved, or where the
// folder lies on another disk (or its file system moves nothing without replacing) and
// `mayCopy`, copied, private as the file was.
Placed place(const QString &path, const QString &folder, const QString &baseName, const QString &extension,
             const std::atomic<bool> &stop, bool mayCopy);

// Removes the hidden files that copies cut short left in `folder` (a kill, or the quit's
// deadline, in the middle of a copy onto a disk without unnamed files): the user's own
// regular files under the temporary names such a copy takes, nothing else. For a start that
// holds the instance locks, before it puts anything there: a copy of its own under way would
// be taken too.
void removeCutShortCopiesIn(const QString &folder);

} // namespace KeptFile
} // namespace kestrik
