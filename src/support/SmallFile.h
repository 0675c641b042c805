#pragma once

#include <QByteArray>
#include <QString>

namespace kestrik {

// The small files the app keeps for itself in its data folder (the settings, the pending
// reminders): read whole at start, written whole through QSaveFile.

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

// Removes what interrupted saves of the file at `path` left beside it. QSaveFile writes
// under the file's name, a dot and six letters or digits, and renames that over the file
// once the write is complete; a kill in between leaves it behind. For start-up, while no
// other process writes the file.
void removeUnfinishedSaves(const QString &path);

} // namespace kestrik
