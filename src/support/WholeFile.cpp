/*
 * Sizes one block from the file's length, then fills it in order: prefix, file content, suffix.
 */
#include "support/WholeFile.h"

#include "support/FileError.h"

#include <QFile>

#include <cstring>

namespace kestrik {

QByteArray readWholeFile(const QString &path, const QByteArray &before, const QByteArray &after)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        throw FileError(FileError::Operation::Open, path, file.errorString());
    }
    const qint64 size = file.size();
    QByteArray out(before.size() + size + after.size(), Qt::Uninitialized);
    std::memcpy(out.data(), before.constData(), static_cast<std::size_t>(before.size()));
    qint64 done = 0;
    while (done < size) {
        // One read may return fewer bytes than asked for, hence the loop; bytes added after the
        // size was taken are not read.
        const qint64 read = file.read(out.data() + before.size() + done, size - done);
        if (read < 0) {
            throw FileError(FileError::Operation::Read, path, file.errorString());
        }
        if (read == 0) {
            break; // the file shrank meanwhile: send what is there
        }
        done += read;
    }
    // Placed by what was read: with a prefix of 3, a size of 10 but 6 read, the suffix starts at
    // 9.
    std::memcpy(out.data() + before.size() + done, after.constData(), static_cast<std::size_t>(after.size()));
    out.truncate(before.size() + done + after.size());
    return out;
}

} // namespace kestrik
