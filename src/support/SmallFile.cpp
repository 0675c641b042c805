#include "support/SmallFile.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <array>
#include <cerrno>
#include <climits>
#include <cstdio>

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kestrik {

namespace {

constexpr char unfinishedMarker[] = ".kestrikbar-unfinished-";
constexpr int unfinishedSuffixLength = 6;

bool isUnfinishedSaveName(const QString &name, const QString &target)
{
    const QString prefix = target + QLatin1String(unfinishedMarker);
    if (name.size() != prefix.size() + unfinishedSuffixLength || !name.startsWith(prefix)) {
        return false;
    }
    for (qsizetype i = prefix.size(); i < name.size(); ++i) {
        const char16_t c = name.at(i).unicode();
        if (!((c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9'))) {
            return false;
        }
    }
    return true;
}

QByteArray unfinishedSuffix()
{
    static constexpr char digits[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    QByteArray suffix(unfinishedSuffixLength, Qt::Uninitialized);
    for (char &c : suffix) {
        c = digits[QRandomGenerator::global()->bounded(int(sizeof digits - 1))];
    }
    return suffix;
}

std::error_code lastError()
{
    return {errno, std::generic_category()};
}

std::error_code writeAll(int fd, const char *data, qsizetype size)
{
    for (qsizetype written = 0; written < size;) {
        const ssize_t step = ::write(fd, data + written, size_t(size - written));
        if (step < 0 && errno == EINTR) {
            continue;
        }
        if (step < 0) {
            return lastError();
        }
        if (step == 0) {
            return std::make_error_code(std::errc::no_space_on_device);
        }
        written += step;
    }
    return {};
}

std::error_code writeWhole(int fd, const QByteArray &bytes)
{
    if (const std::error_code failure = writeAll(fd, bytes.constData(), bytes.size())) {
        return failure;
    }
    return ::fdatasync(fd) == 0 ? std::error_code() : lastError();
}

// Copies the file at `from` to a new file `target` with `mode`, flushed to disk. Gives
// file_exists when `target` is taken; a failed copy leaves nothing at `target`.
std::error_code copyFile(const QByteArray &from, const QByteArray &target, mode_t mode)
{
    const int in = ::open(from.constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (in < 0) {
        return lastError();
    }
    const int out = ::open(target.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, mode);
    if (out < 0) {
        const std::error_code failure = lastError();
        ::close(in);
        return failure;
    }
    std::error_code failure;
    if (!copyFileContents(in, out)) {
        failure = lastError();
    } else if (::fdatasync(out) != 0) {
        failure = lastError();
    }
    ::close(in);
    if (::close(out) != 0 && !failure) {
        failure = lastError();
    }
    if (failure) {
        ::unlink(target.constData());
    }
    return failure;
}

// Moves what lies at `from` to `target`. Gives file_exists when `target` is taken.
std::error_code moveAside(const QByteArray &from, const QByteArray &target)
{
    struct stat taken = {};
    if (::lstat(target.constData(), &taken) == 0) {
        return std::make_error_code(std::errc::file_exists);
    }
    return ::rename(from.constData(), target.constData()) == 0 ? std::error_code() : lastError();
}

} // namespace

bool copyFileContents(int sourceFd, int targetFd, const std::atomic<bool> *stop)
{
    if (::ioctl(targetFd, FICLONE, sourceFd) == 0) {
        return true;
    }
    const auto stopped = [stop] {
        if (stop && *stop) {
            errno = ECANCELED;
            return true;
        }
        return false;
    };
    // Pieces small enough that a stop is seen within a moment, however slow the disk.
    const std::size_t piece = stop ? std::size_t(1) << 23 : std::size_t(1) << 30;
    for (;;) {
        if (stopped()) {
            return false;
        }
        const ssize_t copied = ::copy_file_range(sourceFd, nullptr, targetFd, nullptr, piece, 0);
        if (copied == 0) {
            return true;
        }
        if (copied > 0 || errno == EINTR) {
            continue;
        }
        // Not offered between these two files: the rest goes through a buffer, from the
        // offsets the kernel copy reached.
        if (errno == EXDEV || errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP) {
            break;
        }
        return false;
    }
    std::array<char, 1 << 16> buffer{};
    for (;;) {
        if (stopped()) {
            return false;
        }
        const ssize_t got = ::read(sourceFd, buffer.data(), buffer.size());
        if (got == 0) {
            return true;
        }
        if (got < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        ssize_t written = 0;
        while (written < got) {
            const ssize_t n = ::write(targetFd, buffer.data() + written, static_cast<size_t>(got - written));
            if (n < 0) {
                if (errno == EINTR) {
                    continue;
                }
                return false;
            }
            written += n;
        }
    }
}

SmallFileContents readSmallFile(const QString &path, qint64 maximumSize)
{
    using Outcome = SmallFileContents::Outcome;
    SmallFileContents contents;
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) {
        contents.outcome = errno == ENOENT ? Outcome::Missing : Outcome::Unreadable;
        return contents;
    }
    struct stat info = {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_size > maximumSize) {
        ::close(fd);
        contents.outcome = Outcome::Unreadable;
        return contents;
    }
    // The file may have grown since it was looked at: reading stops one block past the limit.
    contents.outcome = Outcome::Read;
    contents.bytes.reserve(qsizetype(info.st_size));
    std::array<char, 64 * 1024> block{};
    for (;;) {
        const ssize_t got = ::read(fd, block.data(), block.size());
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0) {
            contents.outcome = Outcome::Unreadable;
            break;
        }
        if (got == 0) {
            break;
        }
        contents.bytes.append(block.data(), qsizetype(got));
        if (contents.bytes.size() > maximumSize) {
            contents.outcome = Outcome::Unreadable;
            break;
        }
    }
    ::close(fd);
    if (contents.outcome != Outcome::Read) {
        contents.bytes.clear();
    }
    return contents;
}

std::error_code writeSmallFile(const QString &path, const QByteArray &bytes, FileAccess access, InPlace inPlace)
{
    QByteArray target = QFile::encodeName(path);
    struct stat existing = {};
    bool replaces = false;
    // What was kept aside gets a new file as the user's defaults have it: its mode, owner or
    // link were never the user's choice for this file.
    if (inPlace == InPlace::TheUsersFile) {
        // A link stays a link: what it names is written.
        QFileInfo info(path);
        for (int depth = 0; depth < 32 && info.isSymLink(); ++depth) {
            info.setFile(info.symLinkTarget());
        }
        target = QFile::encodeName(info.filePath());
        replaces = ::stat(target.constData(), &existing) == 0;
        if (replaces && ::access(target.constData(), W_OK) != 0) {
            return lastError();
        }
    }

    QByteArray temporary;
    int fd = -1;
    for (int attempt = 0; fd < 0 && attempt < 16; ++attempt) {
        temporary = target + unfinishedMarker + unfinishedSuffix();
        // Created with the user's defaults (the mode less the umask) unless only the user may read it.
        fd = ::open(temporary.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW,
                    access == FileAccess::OwnerOnly ? 0600 : 0666);
        if (fd < 0 && errno != EEXIST) {
            return lastError();
        }
    }
    if (fd < 0) {
        return std::make_error_code(std::errc::file_exists);
    }
    if (access == FileAccess::AsBefore && replaces && S_ISREG(existing.st_mode)) {
        (void)::fchmod(fd, existing.st_mode & 07777);
    }
    std::error_code failure = writeWhole(fd, bytes);
    // A file system may report a full disk only when the file is closed.
    if (::close(fd) != 0 && !failure) {
        failure = lastError();
    }
    if (!failure && ::rename(temporary.constData(), target.constData()) != 0) {
        failure = lastError();
    }
    if (failure) {
        ::unlink(temporary.constData());
    }
    return failure;
}

std::error_code setAsideUnreadable(const QString &path)
{
    const QByteArray from = QFile::encodeName(path);
    struct stat info = {};
    if (::lstat(from.constData(), &info) != 0) {
        return errno == ENOENT ? std::error_code() : lastError();
    }
    // What stays in its place until the next write replaces it whole keeps what a kill before
    // that write would otherwise take from the next start. What is not a regular file or a
    // link holds nothing to read and could not be replaced by a file: it is moved aside.
    enum class Way
    {
        Link,
        SecondName,
        Copy,
        Move,
    };
    Way way = S_ISLNK(info.st_mode) ? Way::Link : S_ISREG(info.st_mode) ? Way::SecondName : Way::Move;
    std::array<char, PATH_MAX> linkText{};
    if (way == Way::Link && ::readlink(from.constData(), linkText.data(), linkText.size() - 1) < 0) {
        return lastError();
    }
    const QString stamp = QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMdd'T'HHmmss'Z'"));
    const QString base = path + QStringLiteral(".unreadable-") + stamp;
    for (int n = 1;; ++n) {
        const QString name = n == 1 ? base : base + QLatin1Char('-') + QString::number(n);
        const QByteArray target = QFile::encodeName(name);
        std::error_code failure;
        switch (way) {
        case Way::Link:
            failure = ::symlink(linkText.data(), target.constData()) == 0 ? std::error_code() : lastError();
            break;
        case Way::SecondName:
            if (::linkat(AT_FDCWD, from.constData(), AT_FDCWD, target.constData(), 0) == 0) {
                return {};
            }
            if (errno == EEXIST) {
                continue;
            }
            // A file system without second names, or another user's file, which the system
            // lets no one else link: a copy.
            way = Way::Copy;
            [[fallthrough]];
        case Way::Copy:
            failure = copyFile(from, target, info.st_mode & 0777);
            if (failure == std::errc::permission_denied || failure == std::errc::operation_not_permitted) {
                // Not even read: nothing of it was read either when the file was, so nothing
                // read goes missing from its place.
                way = Way::Move;
                failure = moveAside(from, target);
            }
            break;
        case Way::Move:
            failure = moveAside(from, target);
            break;
        }
        if (failure != std::errc::file_exists) {
            return failure;
        }
    }
}

void removeUnfinishedSaves(const QString &path)
{
    const QFileInfo file(path);
    const QString target = file.fileName();
    const auto entries = file.dir().entryInfoList({target + QStringLiteral(".*")},
                                                  QDir::Files | QDir::Hidden | QDir::System | QDir::NoSymLinks);
    for (const QFileInfo &entry : entries) {
        if (isUnfinishedSaveName(entry.fileName(), target)) {
            QFile::remove(entry.absoluteFilePath());
        }
    }
}

} // namespace kestrik
