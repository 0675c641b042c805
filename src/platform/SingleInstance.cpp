#include "platform/SingleInstance.h"

#include "support/AppDataFolder.h"
#include "support/PrivateTempFiles.h"

#include <QFile>
#include <QStandardPaths>

#include <cerrno>
#include <limits>

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kestrik::platform {

namespace {

// Whether `process` runs as the current user. The lock files lie in folders only this user
// can write, so a live process of this user that holds one is a running instance, whatever
// program file it was started from: a copy elsewhere, a launcher that mounts the app at a
// new place for every start, or the program replaced on disk by an update.
bool isOwnProcess(pid_t process)
{
    struct stat info = {};
    return process > 0 && ::stat(("/proc/" + QByteArray::number(process)).constData(), &info) == 0
        && info.st_uid == ::geteuid();
}

bool isAlive(pid_t process)
{
    return process > 0 && (::kill(process, 0) == 0 || errno == EPERM);
}

// The process a lock file names on its first line, or 0.
pid_t namedHolder(int fd)
{
    char text[32] = {};
    const ssize_t length = ::pread(fd, text, sizeof text - 1, 0);
    if (length <= 0) {
        return 0;
    }
    bool ok = false;
    const qlonglong id = QByteArray(text, length).split('\n').front().trimmed().toLongLong(&ok);
    return ok && id > 0 && id <= std::numeric_limits<pid_t>::max() ? pid_t(id) : 0;
}

enum class Outcome { Locked, HeldByRunningInstance, Unusable };

struct Lock
{
    Outcome outcome = Outcome::Unusable;
    int fd = -1;
};

Lock lockAt(const QString &path)
{
    const QByteArray name = QFile::encodeName(path);
    // Another launch may take the place over between our opening the file and locking it;
    // the next round then meets its file.
    for (int round = 0; round < 3; ++round) {
        // Never through a link: the holder's id is written into what is opened.
        const int fd = ::open(name.constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY, 0600);
        if (fd < 0) {
            // Unreadable, or a link: a running instance holds neither, so it gives way to a
            // file of our own. Anything else (a folder there, a read-only place) leaves the
            // place without a lock.
            if ((errno != EACCES && errno != ELOOP && errno != ENXIO) || ::unlink(name.constData()) != 0) {
                return {};
            }
            continue;
        }
        struct stat opened = {};
        if (::fstat(fd, &opened) != 0 || !S_ISREG(opened.st_mode)) {
            ::close(fd);
            ::unlink(name.constData());
            continue;
        }
        if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
            const int error = errno;
            const bool held = error == EWOULDBLOCK;
            // A held lock that names no live process belongs to a launch that has locked
            // the file and not yet written its id over what an earlier run left there.
            const pid_t holder = namedHolder(fd);
            const bool byInstance = held && (!isAlive(holder) || isOwnProcess(holder));
            ::close(fd);
            if (byInstance) {
                return {Outcome::HeldByRunningInstance};
            }
            if (!held) {
                return {};
            }
            // Held while it names a live process of another user: no instance of this user
            // holds it, so the place is taken over with a new file, whose lock is ours
            // alone, unless another launch has done so meanwhile.
            struct stat named = {};
            if (::stat(name.constData(), &named) == 0 && named.st_dev == opened.st_dev && named.st_ino == opened.st_ino) {
                ::unlink(name.constData());
            }
            continue;
        }
        struct stat named = {};
        if (::stat(name.constData(), &named) != 0 || named.st_dev != opened.st_dev || named.st_ino != opened.st_ino) {
            ::close(fd);
            continue;
        }
        // Written over the old id before the rest is cut, so the file never reads empty.
        const QByteArray id = QByteArray::number(::getpid()) + '\n';
        if (::pwrite(fd, id.constData(), size_t(id.size()), 0) == id.size()) {
            (void)::ftruncate(fd, id.size());
        }
        return {Outcome::Locked, fd};
    }
    return {};
}

} // namespace

SingleInstance::SingleInstance(const QString &applicationId)
{
    const QString lockName = applicationId + QStringLiteral(".lock");
    try {
        // Not a "kestrikbar-" name: the clean-up of that folder never takes it.
        m_paths << PrivateTempFiles::directory() + QLatin1Char('/') + lockName;
    } catch (const TempFileError &) {
        // No private folder: nothing of ours lies there to be tidied away.
    }
    if (AppDataFolder::create()) {
        m_paths << AppDataFolder::filePath(QLatin1Char('.') + lockName);
    }
    if (m_paths.isEmpty()) {
        // Neither place can be written; one desktop session still runs one instance.
        QString runtime = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
        m_paths << (runtime.isEmpty() ? QStringLiteral("/tmp") : runtime) + QLatin1Char('/') + lockName;
    }
}

SingleInstance::~SingleInstance()
{
    for (const int fd : m_lockedFiles) {
        ::close(fd);
    }
}

bool SingleInstance::acquire()
{
    if (!m_lockedFiles.empty()) {
        return true;
    }
    std::vector<int> locked;
    for (const QString &path : m_paths) {
        const Lock lock = lockAt(path);
        if (lock.outcome == Outcome::HeldByRunningInstance) {
            for (const int fd : locked) {
                ::close(fd);
            }
            return false;
        }
        // A place where no lock can be taken (a folder in the way, a file system without
        // locks) is passed over, as a place that cannot be written.
        if (lock.outcome == Outcome::Locked) {
            locked.push_back(lock.fd);
        }
    }
    m_lockedFiles = std::move(locked);
    return true;
}

} // namespace kestrik::platform
