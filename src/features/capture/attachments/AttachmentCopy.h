#pragma once

#include <QString>

namespace kestrik {

// Saving a copy of an attachment where the user chose.
namespace AttachmentCopy {

// Copies `sourcePath` to `targetPath`, replacing a file already there. The copy is written
// under a temporary name beside the target and renamed over it only once complete, so a
// copy that fails (source gone, disk full) leaves an existing file as it was. The source is
// never changed. Throws FileError.
void save(const QString &sourcePath, const QString &targetPath);

} // namespace AttachmentCopy
} // namespace kestrik
