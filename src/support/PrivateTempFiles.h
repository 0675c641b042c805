#pragma once

#include "support/AppError.h"

#include <QFile>
#include <QString>
#include <QStringList>

#include <memory>

namespace kestrik {

class TempFileError : public AppError
{
public:
    using AppError::AppError;
};

// Every "kestrikbar-…" file the program writes lives in one folder of the current user
// inside the system's temporary directory, readable by that user alone (folder 0700,
// files 0600), so staged attachments, job copies and upload bodies never leak to other
// local users.
namespace PrivateTempFiles {

inline constexpr const char *filePrefix = "kestrikbar-";

// The private folder, created when missing. Throws TempFileError when it cannot be made
// safe (the name exists but is not our own private directory).
QString directory();

// The full path of `fileName` inside the private folder. The name must be a plain file
// name (no separator).
QString pathFor(const QString &fileName);

// Creates `fileName` inside the private folder, exclusively and with mode 0600, and
// returns it open for writing. Throws TempFileError on failure.
std::unique_ptr<QFile> create(const QString &fileName);

// Removes the "kestrikbar-…" entries left in the private folder by an earlier run, but for
// the paths in `kept`.
void removeLeftovers(const QStringList &kept = {});

} // namespace PrivateTempFiles
} // namespace kestrik
