#pragma once

#include <QByteArray>
#include <QString>

namespace kestrik {

// The multipart form-data body of an attachment upload: exactly one part named
// "attachment", declared as application/octet-stream whatever the file is, with the file's
// bytes unchanged. The bytes are written by hand because the service expects this exact
// layout and Qt's multipart writer adds headers of its own.
namespace MultipartBody {

inline constexpr qint64 chunkSize = 1024 * 1024;

// "kestrikbar-" and a new upper-case UUID; every attempt gets a new one.
QString newBoundary();

// The "Content-Type" header value that names `boundary`.
QByteArray contentType(const QString &boundary);

// The file name as it goes into the part header: LF, CR and '"' become %0A, %0D and %22
// (as HTML forms escape them), so the header stays one line; nothing else changes.
QByteArray escapedFilename(const QString &filename);

// The opening boundary and the part's headers, up to and including the blank line.
QByteArray head(const QString &boundary, const QString &filename);
// CR LF and the closing boundary.
QByteArray tail(const QString &boundary);

// The whole body in memory.
QByteArray multipartBody(const QString &boundary, const QString &filename, const QByteArray &fileData);

// Writes the whole body to a new private temporary file "kestrikbar-upload-<UUID>.multipart",
// copying the source in 1 MiB chunks so only one chunk is ever held in memory, and returns
// the file's path. Blocking: run it off the main thread. On failure nothing is left
// behind and the file error is thrown (FileError, or TempFileError when the body file
// cannot be created).
QString writeMultipartBody(const QString &boundary, const QString &filename, const QString &filePath);

} // namespace MultipartBody
} // namespace kestrik
