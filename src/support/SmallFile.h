#pragma once

#include <QByteArray>
#include <QString>

#include <atomic>
#include <system_error>

namespace kestrik {

// The small files the app keeps for itself in its data folder (the settings, the pending
// reminders): read whole at start, written whole through a temporary file beside them.

struct SmallFileContents
{
    enum class Outcome
    {
        Missing,    // nothing at the path
        Unreadable, // something that is not a regular file, larger than allowed, or failing to read
        Read,
    };
    Outcome outcome = Outcome::Missing;
    QByteArray bytes; // when read
};

// The file at `path` when it is a regular file of at most `maximumSize` bytes. Nothing
// waits on what else may lie there: a named pipe is opened without waiting for a writer
// and never read, and a file that grows while it is read is cut off past the limit.
[[nodiscard]] SmallFileContents readSmallFile(const QString &path, qint64 maximumSize);

// Who may read a file written by writeSmallFile().
enum class FileAccess
{
    AsBefore,  // as the file it replaces, or as the user's defaults have it for a new one
    OwnerOnly, // the user alone
};

// What writeSmallFile() makes of what lies at the path.
enum class InPlace
{
    // The user's file: written through a link, into the file it names, and left as it is
    // when the user may not write it.
    TheUsersFile,
    // What setAsideUnreadable() kept: replaced by a new file of the user's own, whatever it
    // is (a link, another user's file, one the user may not write).
    KeptAside,
};

// Writes `bytes` as the whole file at `path`: first into a new file beside it, flushed to
// disk, which then replaces it, so the file always holds either its previous or its new
// content whole. That temporary file is named after the file, ".kestrikbar-unfinished-" and
// six letters or digits: no name a person would give a file. Gives the system's reason when
// nothing changed (a full disk, a read-only folder), and no error once written.
std::error_code writeSmallFile(const QString &path, const QByteArray &bytes, FileAccess access = FileAccess::AsBefore,
                               InPlace inPlace = InPlace::TheUsersFile);

// Keeps what lies at `path` as "<path>.unreadable-<UTC time>", with "-2", "-3"… when that
// name is taken, so that what it holds is kept when a new file takes its place; then
// writeSmallFile() with InPlace::KeptAside replaces it. Where it can, it stays in its place
// until then, so it is never missing in between: a regular file gets that second name, or a
// copy where no second name can be made, and a link is kept as a link naming the same place
// (what it names is the user's, never written). A regular file that can neither get a second
// name nor be read (another user's, say) is moved aside: none of it was read, so nothing read
// goes missing from its place. Anything else (a folder, a pipe) is moved aside. Nothing at
// `path` is no failure. Gives the system's reason when nothing was kept.
std::error_code setAsideUnreadable(const QString &path);

// Copies the whole content of `sourceFd` into `targetFd`, from where each stands: a
// copy-on-write clone where the file system offers one, else a copy inside the kernel, else
// through a buffer. False with errno set when it fails. With `stop`, a long copy looks at it
// between pieces of a few megabytes and gives up (errno ECANCELED) once it is set.
bool copyFileContents(int sourceFd, int targetFd, const std::atomic<bool> *stop = nullptr);

// Removes the temporary files of writes of the file at `path` that a kill cut short. Only
// names writeSmallFile() gives are taken: a copy the user made beside the file
// ("settings.json.backup") stays. For start-up, while no other process writes the file.
void removeUnfinishedSaves(const QString &path);

} // namespace kestrik
