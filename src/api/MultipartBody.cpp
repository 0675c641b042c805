/*
 * Builds the upload body in memory or in a temporary file. Both routes put head before the file's
 * bytes and tail after them, so the layout is the same. The boundary given to contentType must be
 * the one used for the body, or the receiver cannot find the part.
 */
#include "api/MultipartBody.h"

#include "support/FileError.h"
#include "support/PrivateTempFiles.h"
#include "support/Uuid.h"

#include <QFile>
#include <QScopeGuard>

#include <memory>

namespace kestrik::MultipartBody {

namespace {
const QByteArray crlf = QByteArrayLiteral("\r\n");
} // namespace

QString newBoundary()
{
    return QStringLiteral("kestrikbar-") + newUuidString();
}

QByteArray contentType(const QString &boundary)
{
    return "multipart/form-data; boundary=" + boundary.toUtf8();
}

QByteArray escapedFilename(const QString &filename)
{
    QByteArray out;
    const QByteArray utf8 = filename.toUtf8();
    out.reserve(utf8.size());
    // Matching single bytes cannot split a character: in UTF-8 every byte of a multi-byte sequence
    // is 0x80 or above.
    for (const char c : utf8) {
        switch (c) {
        case '\n':
            out += "%0A";
            break;
        case '\r':
            out += "%0D";
            break;
        case '"':
            out += "%22";
            break;
        default:
            out += c;
        }
    }
    return out;
}

QByteArray head(const QString &boundary, const QString &filename)
{
    QByteArray out;
    out += "--" + boundary.toUtf8() + crlf;
    out += "Content-Disposition: form-data; name=\"attachment\"; filename=\"" + escapedFilename(filename) + "\""
        + crlf;
    out += QByteArray("Content-Type: application/octet-stream") + crlf + crlf;
    return out;
}

QByteArray tail(const QString &boundary)
{
    // The leading CR LF belongs to the delimiter, not to the file, so the file's bytes need no
    // line end of their own.
    return crlf + "--" + boundary.toUtf8() + "--" + crlf;
}

QByteArray multipartBody(const QString &boundary, const QString &filename, const QByteArray &fileData)
{
    const QByteArray before = head(boundary, filename);
    const QByteArray after = tail(boundary);
    QByteArray body;
    body.reserve(before.size() + fileData.size() + after.size());
    body += before;
    body += fileData;
    body += after;
    return body;
}

QString writeMultipartBody(const QString &boundary, const QString &filename, const QString &filePath)
{
    std::unique_ptr<QFile> body =
        PrivateTempFiles::create(QStringLiteral("kestrikbar-upload-") + newUuidString() + QStringLiteral(".multipart"));
    const QString bodyPath = body->fileName();
    // Covers every throw below. It is declared after body and bodyPath, so it runs before they are
    // destroyed.
    auto removeBody = qScopeGuard([&body, &bodyPath] {
        body->close();
        QFile::remove(bodyPath);
    });

    const auto write = [&](const char *data, qint64 size) {
        // A short write counts as a failure too.
        if (body->write(data, size) != size) {
            throw FileError(FileError::Operation::Write, bodyPath, body->errorString());
        }
    };

    const QByteArray before = head(boundary, filename);
    write(before.constData(), before.size());

    QFile source(filePath);
    if (!source.open(QIODevice::ReadOnly)) {
        throw FileError(FileError::Operation::Open, filePath, source.errorString());
    }
    QByteArray chunk(chunkSize, Qt::Uninitialized);
    for (;;) {
        // A 2.5 MiB source gives reads of 1, 1 and 0.5 MiB, then 0 at the end.
        const qint64 read = source.read(chunk.data(), chunkSize);
        if (read < 0) {
            throw FileError(FileError::Operation::Read, filePath, source.errorString());
        }
        if (read == 0) {
            break;
        }
        // Only the bytes just read are written; the rest of the chunk is uninitialized or left
        // from the previous read.
        write(chunk.constData(), read);
    }

    const QByteArray after = tail(boundary);
    write(after.constData(), after.size());
    // The last bytes may still sit in QFile's buffer: a failure to store them is a write
    // failure, not a closing detail, or a cut-off body would be sent.
    if (!body->flush()) {
        throw FileError(FileError::Operation::Write, bodyPath, body->errorString());
    }
    body->close();
    // Dismissed only once the flush has succeeded; from here on, removing the file falls to the
    // caller.
    removeBody.dismiss();
    return bodyPath;
}

} // namespace kestrik::MultipartBody
