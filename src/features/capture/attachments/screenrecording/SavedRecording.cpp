#include "features/capture/attachments/screenrecording/SavedRecording.h"

#include "support/SmallFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QStandardPaths>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include <fcntl.h>
#include <unistd.h>

namespace kestrik::SavedRecording {

namespace {

// Names tried before a folder counts as full of them.
constexpr int maxNameAttempts = 100;

QString systemReason(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

QString candidateName(const QString &baseName, const QString &extension, int attempt)
{
    return attempt == 1 ? baseName + QLatin1Char('.') + extension
                        : QStringLiteral("%1 (%2).%3").arg(baseName).arg(attempt).arg(extension);
}

// Moves `source` to `target` in one step, never over an existing file. 0, or the errno.
int moveWithoutReplacing(const QString &source, const QString &target)
{
    if (::renameat2(AT_FDCWD, QFile::encodeName(source).constData(), AT_FDCWD, QFile::encodeName(target).constData(),
                    RENAME_NOREPLACE)
        == 0) {
        return 0;
    }
    return errno;
}

// Copies `source` into a new file `target`, flushed to disk; nothing of the copy is left when
// it fails or is stopped. 0, or the errno (EEXIST when the name is taken).
int copyToNewFile(const QString &source, const QString &target, const std::atomic<bool> &stop)
{
    const int in = ::open(QFile::encodeName(source).constData(), O_RDONLY | O_CLOEXEC);
    if (in < 0) {
        return errno;
    }
    // As private as the movie was.
    const QByteArray targetName = QFile::encodeName(target);
    const int out = ::open(targetName.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (out < 0) {
        const int error = errno;
        ::close(in);
        return error;
    }
    int error = 0;
    if (!copyFileContents(in, out, &stop) || ::fdatasync(out) != 0) {
        error = errno;
    }
    ::close(in);
    if (::close(out) != 0 && error == 0) {
        error = errno;
    }
    if (error != 0) {
        ::unlink(targetName.constData());
    }
    return error;
}

struct Placed
{
    QString path;
    int error = 0;
};

// Puts the movie into `folder` under the first free name: moved, or where the folder lies on
// another disk (or its file system moves nothing without replacing), copied.
Placed placeIn(const QString &moviePath, const QString &folder, const QString &baseName, const QString &extension,
               const std::atomic<bool> &stop, bool mayCopy)
{
    QDir().mkpath(folder);
    int error = ENOSPC;
    for (int attempt = 1; attempt <= maxNameAttempts; ++attempt) {
        const QString target = QDir(folder).filePath(candidateName(baseName, extension, attempt));
        error = moveWithoutReplacing(moviePath, target);
        if ((error == EXDEV || error == EINVAL || error == ENOSYS) && mayCopy) {
            error = copyToNewFile(moviePath, target, stop);
            if (error == 0) {
                QFile::remove(moviePath);
            }
        }
        if (error == 0) {
            return {target, 0};
        }
        if (error != EEXIST) {
            return {{}, error};
        }
    }
    return {{}, error};
}

} // namespace

QString videosFolder()
{
    // Set by some sessions for the programs they start; QStandardPaths reads only the file.
    const QString fromEnvironment = QFile::decodeName(qgetenv("XDG_VIDEOS_DIR"));
    if (!fromEnvironment.isEmpty() && QDir::isAbsolutePath(fromEnvironment)) {
        return QDir::cleanPath(fromEnvironment);
    }
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::MoviesLocation);
    return folder.isEmpty() ? QDir::home().filePath(QStringLiteral("Videos")) : folder;
}

QString fileName(const QDateTime &when, const QString &extension)
{
    return QStringLiteral("Screen Recording ") + QLocale().toString(when, QStringLiteral("yyyy-MM-dd 'at' HH.mm.ss"))
           + QLatin1Char('.') + (extension.isEmpty() ? QStringLiteral("mov") : extension);
}

Outcome save(const QString &moviePath, const QDateTime &when, const std::atomic<bool> &stop)
{
    QString extension = QFileInfo(moviePath).suffix();
    if (extension.isEmpty()) {
        extension = QStringLiteral("mov");
    }
    QString baseName = fileName(when, extension);
    baseName.chop(extension.size() + 1);

    const QString videos = videosFolder();
    const Placed inVideos = placeIn(moviePath, videos, baseName, extension, stop, true);
    if (inVideos.error == 0) {
        return {inVideos.path, std::nullopt};
    }
    const QString home = QDir::homePath();
    if (!stop && QDir::cleanPath(home) != videos) {
        const Placed inHome = placeIn(moviePath, home, baseName, extension, stop, true);
        if (inHome.error == 0) {
            return {inHome.path, std::nullopt};
        }
    }

    const QString why =
        inVideos.error == ECANCELED
            ? QStringLiteral("Couldn't save the recording in %1 before KestrikBar quit.").arg(videos)
            : QStringLiteral("Couldn't save the recording in %1 (%2).").arg(videos, systemReason(inVideos.error));
    // Renamed where it lies, which takes no room: the next start's tidying leaves it alone.
    const Placed besideItself =
        placeIn(moviePath, QFileInfo(moviePath).absolutePath(), baseName, extension, stop, false);
    if (besideItself.error != 0) {
        return {moviePath, why + QStringLiteral(" It is left at %1 and will be removed when KestrikBar starts again.")
                                     .arg(moviePath)};
    }
    return {besideItself.path, why + QStringLiteral(" It is kept at %1.").arg(besideItself.path)};
}

} // namespace kestrik::SavedRecording
