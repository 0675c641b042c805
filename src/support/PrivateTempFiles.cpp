/*
 * Gives each user one folder in the system's temporary directory. The functions that create files
 * or hand out paths go through directory(), which makes or re-checks the folder on every call and
 * caches nothing. Failures there surface as TempFileError, so pathFor() and removeLeftovers() can
 * throw it too.
 */
#include "support/PrivateTempFiles.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kestrik::PrivateTempFiles {

namespace {

// With /tmp and user id 1000 this is /tmp/kestrikbar-1000, so users sharing the directory get
// different names.
QString folderPath()
{
    return QDir::tempPath() + QStringLiteral("/kestrikbar-") + QString::number(::getuid());
}

[[noreturn]] void fail(const QString &what)
{
    throw TempFileError(QStringLiteral("Couldn't prepare a private temporary folder: ") + what);
}

} // namespace

QString directory()
{
    const QString path = folderPath();
    const QByteArray native = QFile::encodeName(path);
    // EEXIST is the usual result after the first call; the checks below then decide whether the
    // folder is accepted.
    if (::mkdir(native.constData(), 0700) != 0 && errno != EEXIST) {
        fail(QString::fromLocal8Bit(::strerror(errno)));
    }
    // The name may have been taken by someone else first: accept only a real directory
    // that we own, never a link, and make sure nobody else can enter it.
    struct stat st {};
    if (::lstat(native.constData(), &st) != 0) {
        fail(QString::fromLocal8Bit(::strerror(errno)));
    }
    if (!S_ISDIR(st.st_mode) || st.st_uid != ::getuid()) {
        fail(path + QStringLiteral(" is not a folder of the current user."));
    }
    if ((st.st_mode & 0777) != 0700 && ::chmod(native.constData(), 0700) != 0) {
        fail(QString::fromLocal8Bit(::strerror(errno)));
    }
    return path;
}

QString pathFor(const QString &fileName)
{
    Q_ASSERT(!fileName.contains(QLatin1Char('/')));
    return directory() + QLatin1Char('/') + fileName;
}

std::unique_ptr<QFile> create(const QString &fileName)
{
    if (fileName.isEmpty() || fileName.contains(QLatin1Char('/')) || fileName == QStringLiteral(".")
        || fileName == QStringLiteral("..")) {
        throw TempFileError(QStringLiteral("Invalid temporary file name."));
    }
    const QString path = pathFor(fileName);
    // O_EXCL makes a name already taken, even by a link, fail with EEXIST, so callers need a fresh
    // name for each file.
    const int fd = ::open(QFile::encodeName(path).constData(),
                          O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
        throw TempFileError(QStringLiteral("Couldn't create a temporary file: ")
                            + QString::fromLocal8Bit(::strerror(errno)));
    }
    ::close(fd);
    // The folder is ours alone, so reopening the file by name cannot reach anything else.
    auto file = std::make_unique<QFile>(path);
    // ExistingOnly keeps QFile from making a new file with default permissions should this one
    // have vanished.
    if (!file->open(QIODevice::WriteOnly | QIODevice::ExistingOnly)) {
        QFile::remove(path);
        throw TempFileError(QStringLiteral("Couldn't open a temporary file: ") + file->errorString());
    }
    return file;
}

void removeLeftovers(const QStringList &kept)
{
    QDir dir(directory());
    // Only file names are compared, so the folder part of a kept path plays no role.
    QStringList keptNames;
    for (const QString &path : kept) {
        keptNames << QFileInfo(path).fileName();
    }
    const auto entries = dir.entryInfoList({QString::fromLatin1(filePrefix) + QLatin1Char('*')},
                                           QDir::Files | QDir::Dirs | QDir::Hidden | QDir::System
                                               | QDir::NoDotAndDotDot);
    for (const QFileInfo &entry : entries) {
        if (keptNames.contains(entry.fileName())) {
            continue;
        }
        // isDir() follows links, so a link to a folder is tested for separately: the link itself
        // is removed and the folder's contents stay.
        if (entry.isDir() && !entry.isSymLink()) {
            QDir(entry.absoluteFilePath()).removeRecursively();
        } else {
            QFile::remove(entry.absoluteFilePath());
        }
    }
}

} // namespace kestrik::PrivateTempFiles
