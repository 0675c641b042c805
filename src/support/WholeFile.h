#pragma once

#include <QByteArray>
#include <QString>

namespace kestrik {

// The whole file at `path` between `before` and `after`, in one block read straight into
// place, so a large file is held once. Blocking: run it off the main thread. Throws
// FileError when the file cannot be opened or read.
QByteArray readWholeFile(const QString &path, const QByteArray &before = {}, const QByteArray &after = {});

} // namespace kestrik
