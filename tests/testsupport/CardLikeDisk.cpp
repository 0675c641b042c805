#include "testsupport/CardLikeDisk.h"

#include "testsupport/RunTask.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>

#include <sched.h>
#include <signal.h>
#include <sys/mount.h>

namespace kestrik::test {

namespace {

// The device ("major:minor") of the FUSE file system mounted at `path` in the caller's mount
// namespace, or nothing when none is. Read from the system's table, which asks the file
// system itself nothing.
QByteArray fuseDeviceAt(const QString &path)
{
    QFile mounts(QStringLiteral("/proc/thread-self/mountinfo"));
    if (!mounts.open(QIODevice::ReadOnly)) {
        return {};
    }
    // Written there with spaces, tabs, line ends and backslashes in octal.
    QByteArray where;
    for (const char c : QFile::encodeName(path)) {
        if (c == ' ' || c == '\t' || c == '\n' || c == '\\') {
            where += '\\' + QByteArray::number(int(c), 8).rightJustified(3, '0');
        } else {
            where += c;
        }
    }
    for (const QByteArray &line : mounts.readAll().split('\n')) {
        // "id parent major:minor root mount-point options ... - type source options"
        const QList<QByteArray> fields = line.split(' ');
        const qsizetype separator = fields.indexOf("-");
        if (fields.size() > 4 && fields.at(4) == where && separator > 0 && separator + 1 < fields.size()
            && fields.at(separator + 1).startsWith("fuse")) {
            return fields.at(2);
        }
    }
    return {};
}

// Whether every thread of `process` is stopped.
bool allStopped(qint64 process)
{
    const QString tasks = QStringLiteral("/proc/%1/task").arg(process);
    const QStringList threads = QDir(tasks).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString &thread : threads) {
        QFile stat(tasks + QLatin1Char('/') + thread + QStringLiteral("/stat"));
        if (!stat.open(QIODevice::ReadOnly)) {
            continue;
        }
        // "pid (name) state ...": the name may hold spaces, never a ")" after it.
        const QByteArray line = stat.readAll();
        const qsizetype end = line.lastIndexOf(')');
        if (end < 0 || end + 2 >= line.size() || line.at(end + 2) != 'T') {
            return false;
        }
    }
    return !threads.isEmpty();
}

} // namespace

CardLikeDisk::CardLikeDisk(const QString &server, const QString &backing, const QString &mountPoint)
    : m_mountPoint(mountPoint)
{
    // Mounts made in the new namespace stay there, whatever the system's propagation.
    if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
        m_error = QStringLiteral("needs root, for a mount namespace of its own: ")
                  + QString::fromLocal8Bit(::strerror(errno));
        return;
    }
    if (::access("/dev/fuse", R_OK | W_OK) != 0) {
        m_error = QStringLiteral("needs /dev/fuse: ") + QString::fromLocal8Bit(::strerror(errno));
        return;
    }
    m_server.setProcessChannelMode(QProcess::MergedChannels);
    m_server.start(server, {backing, mountPoint});
    if (!m_server.waitForStarted()) {
        m_error = m_server.errorString();
        return;
    }
    QByteArray device;
    spinUntil(
        [&] {
            device = fuseDeviceAt(mountPoint);
            return !device.isEmpty() || m_server.state() == QProcess::NotRunning;
        },
        std::chrono::seconds(30));
    if (device.isEmpty()) {
        m_error = QStringLiteral("the FUSE server did not mount: ") + QString::fromLocal8Bit(m_server.readAll());
        return;
    }
    m_diskMounted = true;
    // The kernel's count of the questions the disk was asked and has not answered, in the
    // FUSE control file system, seen in this namespace only. Its folder for a connection is
    // named for the device's number, which for such a disk is its minor number.
    if (!m_control.isValid()
        || ::mount("fusectl", QFile::encodeName(m_control.path()).constData(), "fusectl", 0, nullptr) != 0) {
        m_error = QStringLiteral("needs the FUSE control file system: ") + QString::fromLocal8Bit(::strerror(errno));
        return;
    }
    m_controlMounted = true;
    m_waiting = m_control.path() + QLatin1Char('/') + QString::fromLatin1(device.mid(device.indexOf(':') + 1))
                + QStringLiteral("/waiting");
    m_mounted = QFileInfo::exists(m_waiting);
    if (!m_mounted) {
        m_error = QStringLiteral("needs the FUSE control file system: ") + m_waiting + QStringLiteral(" is missing");
    }
}

CardLikeDisk::~CardLikeDisk()
{
    if (m_server.state() != QProcess::NotRunning) {
        resume();
    }
    if (m_controlMounted) {
        ::umount2(QFile::encodeName(m_control.path()).constData(), MNT_DETACH);
    }
    if (m_diskMounted) {
        ::umount2(QFile::encodeName(m_mountPoint).constData(), MNT_DETACH);
    }
    if (m_server.state() != QProcess::NotRunning) {
        m_server.terminate();
        if (!m_server.waitForFinished(10000)) {
            m_server.kill();
            m_server.waitForFinished();
        }
    }
}

int CardLikeDisk::questionsUnanswered() const
{
    QFile waiting(m_waiting);
    bool read = false;
    const int count = waiting.open(QIODevice::ReadOnly) ? waiting.readAll().trimmed().toInt(&read) : -1;
    return read ? count : -1;
}

bool CardLikeDisk::stall()
{
    // A question the server took before it stopped is one its asker can never give up, not
    // even when killed: the server is stopped only at a moment it holds none. Whatever is
    // asked from then on waits for it to be taken, and can be given up.
    const auto stopped = [&] { return allStopped(m_server.processId()); };
    const auto allAnswered = [&] { return questionsUnanswered() == 0; };
    const QDeadlineTimer limit(std::chrono::seconds(90));
    while (!limit.hasExpired()) {
        ::kill(pid_t(m_server.processId()), SIGSTOP);
        if (spinUntil(stopped, std::chrono::seconds(30)) && allAnswered()) {
            return true;
        }
        // Let it answer what it holds, and stop it again once it holds nothing.
        resume();
        spinUntil(allAnswered, std::chrono::seconds(30));
    }
    return false;
}

void CardLikeDisk::resume()
{
    ::kill(pid_t(m_server.processId()), SIGCONT);
}

bool CardLikeDisk::holdNextCopy()
{
    return ::kill(pid_t(m_server.processId()), SIGUSR1) == 0
           && said("holding the next copy\n", std::chrono::seconds(30));
}

bool CardLikeDisk::holdsACopy(std::chrono::milliseconds limit)
{
    return said("holding a copy's write\n", limit);
}

bool CardLikeDisk::said(const QByteArray &line, std::chrono::milliseconds limit)
{
    // Each line is taken once: the next hold waits for a line of its own.
    const bool found = spinUntil(
        [&] {
            m_said += m_server.readAll();
            return m_said.contains(line);
        },
        limit);
    if (found) {
        m_said.remove(0, m_said.indexOf(line) + line.size());
    }
    return found;
}

} // namespace kestrik::test
