/*
 * Streams one file into another in blocks of 1 MiB, so memory use does not grow with the file, and
 * turns each failed open, read, write or commit into a FileError.
 */
#include "features/capture/attachments/AttachmentCopy.h"

#include "support/FileError.h"

#include <QFile>
#include <QSaveFile>

namespace kestrik::AttachmentCopy {

void save(const QString &sourcePath, const QString &targetPath)
{
    QFile source(sourcePath);
    if (!source.open(QIODevice::ReadOnly)) {
        throw FileError(FileError::Operation::Open, sourcePath, source.errorString());
    }
    // QSaveFile writes beside the target and renames over it on commit; until then the
    // target is untouched, and cancelling removes the partial copy.
    QSaveFile target(targetPath);
    if (!target.open(QIODevice::WriteOnly)) {
        throw FileError(FileError::Operation::Open, targetPath, target.errorString());
    }
    // Left uninitialised because read() fills it and only the bytes read are written on; the final
    // read of 0 bytes ends the loop.
    QByteArray chunk(1024 * 1024, Qt::Uninitialized);
    for (;;) {
        const qint64 read = source.read(chunk.data(), chunk.size());
        if (read < 0) {
            target.cancelWriting();
            throw FileError(FileError::Operation::Read, sourcePath, source.errorString());
        }
        if (read == 0) {
            break;
        }
        if (target.write(chunk.constData(), read) != read) {
            // Taken before cancelWriting(), which sets an error text of its own and would hide the
            // real cause.
            const QString reason = target.errorString();
            target.cancelWriting();
            throw FileError(FileError::Operation::Write, targetPath, reason);
        }
    }
    if (!target.commit()) {
        throw FileError(FileError::Operation::Write, targetPath, target.errorString());
    }
}

} // namespace kestrik::AttachmentCopy
