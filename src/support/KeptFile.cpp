#include "support/KeptFile.h"

#include "support/SmallFile.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kestrik::KeptFile {

namespace {

// Names tried before a folder counts as full of them.
constexpr int maxNameAttempts = 100;

// A copy under way onto a disk without unnamed files is a hidden file of the folder under
// this name, and the six letters or digits mkostemp() puts in place of its X's, until whole.
constexpr char copyUnderWayPrefix[] = ".kestrikbar-saving-";
constexpr int copyUnderWaySuffixLength = 6;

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

// A copy of a file being written into a folder on another disk. It has no name there until
// it is whole and flushed, so that no end of the app (a kill, a crash, a power cut) leaves a
// cut-short copy under a name that looks saved: a file of the folder's disk that has no name
// at all (which the system frees should the app end first), or, where that disk has no such
// files, a hidden one under a temporary name, linked to its name or, on a disk without links,
// renamed to it, never in another file's place.
class PendingCopy
{
public:
    PendingCopy(const PendingCopy &) = delete;
    PendingCopy &operator=(const PendingCopy &) = delete;

    ~PendingCopy()
    {
        if (m_fd >= 0) {
            ::close(m_fd);
        }
        if (!m_temporaryName.isEmpty()) {
            ::unlink(m_temporaryName.constData());
        }
    }

    // Copies `source` into `folder`, private as the source was. 0, or the errno (ECANCELED
    // once `stop` is set).
    static int write(const QString &source, const QString &folder, const std::atomic<bool> &stop,
                     std::unique_ptr<PendingCopy> &copy)
    {
        const int in = ::open(QFile::encodeName(source).constData(), O_RDONLY | O_CLOEXEC);
        if (in < 0) {
            return errno;
        }
        copy.reset(new PendingCopy);
        int error = copy->open(folder);
        if (error == 0 && (!copyFileContents(in, copy->m_fd, &stop) || ::fdatasync(copy->m_fd) != 0)) {
            error = errno;
        }
        ::close(in);
        if (error == 0 && stop) {
            error = ECANCELED;
        }
        if (error != 0) {
            copy.reset();
        }
        return error;
    }

    // Gives the whole copy the name `target`, never in place of another file. 0, or the
    // errno (EEXIST when the name is taken).
    int nameAs(const QString &target)
    {
        const QByteArray name = QFile::encodeName(target);
        if (m_temporaryName.isEmpty()) {
            // A file without a name is given one through its entry under /proc, which needs
            // no special right; AT_EMPTY_PATH is the way without /proc.
            const QByteArray self = "/proc/self/fd/" + QByteArray::number(m_fd);
            if (::linkat(AT_FDCWD, self.constData(), AT_FDCWD, name.constData(), AT_SYMLINK_FOLLOW) == 0) {
                return 0;
            }
            if (errno != ENOENT) {
                return errno;
            }
            return ::linkat(m_fd, "", AT_FDCWD, name.constData(), AT_EMPTY_PATH) == 0 ? 0 : errno;
        }
        if (!m_linksRefused) {
            if (::link(m_temporaryName.constData(), name.constData()) == 0) {
                ::unlink(m_temporaryName.constData());
                m_temporaryName.clear();
                return 0;
            }
            // Disks without links (vfat, exFAT: a shared partition, a memory card) refuse
            // them so; they still rename without replacing.
            if (errno != EPERM && errno != EOPNOTSUPP && errno != ENOSYS) {
                return errno;
            }
            m_linksRefused = true;
        }
        if (const int error = moveWithoutReplacing(QFile::decodeName(m_temporaryName), target); error != 0) {
            return error;
        }
        m_temporaryName.clear();
        return 0;
    }

private:
    PendingCopy() = default;

    int open(const QString &folder)
    {
        const QByteArray where = QFile::encodeName(folder);
        m_fd = ::open(where.constData(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
        if (m_fd >= 0) {
            return 0;
        }
        // EISDIR from a system that predates such files, EOPNOTSUPP from a file system
        // without them.
        if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) {
            return errno;
        }
        QByteArray pattern = where + '/' + copyUnderWayPrefix + QByteArray(copyUnderWaySuffixLength, 'X');
        m_fd = ::mkostemp(pattern.data(), O_CLOEXEC);
        if (m_fd < 0) {
            return errno;
        }
        m_temporaryName = pattern;
        return 0;
    }

    int m_fd = -1;
    QByteArray m_temporaryName;
    bool m_linksRefused = false;
};

// The names a file may take in `folder`, in order, for as long as `place` finds them taken.
template<class Place>
Placed firstFreeName(const QString &folder, const QString &baseName, const QString &extension, Place place)
{
    int error = ENOSPC;
    for (int attempt = 1; attempt <= maxNameAttempts; ++attempt) {
        const QString target = QDir(folder).filePath(candidateName(baseName, extension, attempt));
        error = place(target);
        if (error != EEXIST) {
            return {error == 0 ? target : QString(), error};
        }
    }
    return {{}, error};
}

bool isCopyUnderWayName(const char *name)
{
    if (std::strncmp(name, copyUnderWayPrefix, sizeof copyUnderWayPrefix - 1) != 0) {
        return false;
    }
    const char *suffix = name + sizeof copyUnderWayPrefix - 1;
    int length = 0;
    for (; suffix[length] != '\0'; ++length) {
        const char c = suffix[length];
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))) {
            return false;
        }
    }
    return length == copyUnderWaySuffixLength;
}

// Flushes the folder's entries, so that a file's new name lasts as its contents do.
void flushFolder(const QString &folder)
{
    const int fd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

// A folder of the user's that XDG names: `variable` as the session sets it for the programs it
// starts (QStandardPaths reads only the user's folder settings), else `location`, else
// `fallback` in the home folder.
QString userFolder(const char *variable, QStandardPaths::StandardLocation location, const QString &fallback)
{
    const QString fromEnvironment = QFile::decodeName(qgetenv(variable));
    if (!fromEnvironment.isEmpty() && QDir::isAbsolutePath(fromEnvironment)) {
        return QDir::cleanPath(fromEnvironment);
    }
    const QString folder = QStandardPaths::writableLocation(location);
    return folder.isEmpty() ? QDir::home().filePath(fallback) : folder;
}

} // namespace

QString videosFolder()
{
    return userFolder("XDG_VIDEOS_DIR", QStandardPaths::MoviesLocation, QStringLiteral("Videos"));
}

QString picturesFolder()
{
    return userFolder("XDG_PICTURES_DIR", QStandardPaths::PicturesLocation, QStringLiteral("Pictures"));
}

QString systemReason(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

Placed place(const QString &path, const QString &folder, const QString &baseName, const QString &extension,
             const std::atomic<bool> &stop, bool mayCopy)
{
    if (mayCopy && stop) {
        return {{}, ECANCELED};
    }
    QDir().mkpath(folder);
    const Placed moved = firstFreeName(folder, baseName, extension, [&](const QString &target) {
        return moveWithoutReplacing(path, target);
    });
    if (!mayCopy || (moved.error != EXDEV && moved.error != EINVAL && moved.error != ENOSYS)) {
        return moved;
    }
    std::unique_ptr<PendingCopy> copy;
    if (const int error = PendingCopy::write(path, folder, stop, copy); error != 0) {
        return {{}, error};
    }
    const Placed copied = firstFreeName(folder, baseName, extension, [&](const QString &target) {
        return stop ? ECANCELED : copy->nameAs(target);
    });
    if (copied.error == 0) {
        flushFolder(folder);
        QFile::remove(path);
    }
    return copied;
}


void removeCutShortCopiesIn(const QString &folder)
{
    DIR *entries = ::opendir(QFile::encodeName(folder).constData());
    if (!entries) {
        return;
    }
    const int at = ::dirfd(entries);
    while (const dirent *entry = ::readdir(entries)) {
        struct stat status = {};
        // The user's own files, as a copy is: nothing through a link, no folder.
        if (isCopyUnderWayName(entry->d_name) && ::fstatat(at, entry->d_name, &status, AT_SYMLINK_NOFOLLOW) == 0
            && S_ISREG(status.st_mode) && status.st_uid == ::geteuid()) {
            ::unlinkat(at, entry->d_name, 0);
        }
    }
    ::closedir(entries);
}

} // namespace kestrik::KeptFile
