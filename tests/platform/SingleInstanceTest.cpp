#include "platform/SingleInstance.h"
#include "testsupport/TestEnvironment.h"

#include <QDir>
#include <QFileInfo>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

using kestrik::platform::SingleInstance;

namespace {
const QString appId = QStringLiteral("test.kestrikbar.Single");

bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

QByteArray processLine(qint64 process)
{
    return QByteArray::number(process) + '\n';
}

// Locks the file at `path` as a launch does and writes `process` into it as its holder;
// the open file, or -1.
int holdLock(const QString &path, qint64 process)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    const QByteArray line = processLine(process);
    if (fd >= 0 && (::flock(fd, LOCK_EX | LOCK_NB) != 0 || ::pwrite(fd, line.constData(), size_t(line.size()), 0) <= 0)) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// A running process of another user than the one running the tests: started as nobody
// when the tests run as root, else the system's first process, which is not ours.
class OtherUsersProcess
{
public:
    ~OtherUsersProcess()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished();
        }
    }

    bool start()
    {
        if (::geteuid() != 0) {
            struct stat first = {};
            m_id = ::stat("/proc/1", &first) == 0 && first.st_uid != ::geteuid() ? 1 : 0;
            return m_id != 0;
        }
        m_process.setChildProcessModifier([] {
            constexpr uid_t nobody = 65534;
            if (::setgid(nobody) != 0 || ::setuid(nobody) != 0) {
                ::_exit(1);
            }
        });
        m_process.start(QStringLiteral("cat"));
        m_id = m_process.waitForStarted() ? m_process.processId() : 0;
        return m_id != 0;
    }

    [[nodiscard]] qint64 processId() const { return m_id; }

private:
    QProcess m_process;
    qint64 m_id = 0;
};
} // namespace

TEST(SingleInstance, OnlyTheFirstHolderWinsUntilItLetsGo)
{
    kestrik::test::ScopedUserFolders folders;
    {
        SingleInstance first(appId);
        ASSERT_TRUE(first.acquire());
        EXPECT_TRUE(first.acquire()) << "asking again keeps the lock";
        SingleInstance second(appId);
        EXPECT_FALSE(second.acquire());
    }
    SingleInstance later(appId);
    EXPECT_TRUE(later.acquire()) << "the lock goes with its holder";
}

// Start-up tidies the private temporary folder (attachment copies that running jobs own)
// and the data folder (the settings writer's leftovers). A second launch that shares
// either with a running instance ends before tidying, whatever its runtime folder; one
// that shares neither has nothing of the first's to touch, and runs.
TEST(SingleInstance, ASecondLaunchSharingAPlaceItTidiesEndsWhateverItsRuntimeFolder)
{
    kestrik::test::ScopedUserFolders folders;
    QTemporaryDir elsewhere;
    const QString runtimeA = elsewhere.filePath(QStringLiteral("run-a"));
    const QString runtimeB = elsewhere.filePath(QStringLiteral("run-b"));
    const QString otherData = elsewhere.filePath(QStringLiteral("data"));
    const QString otherTemp = elsewhere.filePath(QStringLiteral("tmp"));
    for (const QString &path : {runtimeA, runtimeB, otherData, otherTemp}) {
        ASSERT_TRUE(QDir().mkpath(path));
    }
    qputenv("XDG_RUNTIME_DIR", runtimeA.toUtf8());
    SingleInstance first(appId);
    ASSERT_TRUE(first.acquire());

    struct Case
    {
        const char *name;
        QString data;
        QString temp;
        bool runs;
    };
    const std::vector<Case> cases = {
        {"another runtime folder", folders.dataHome(), folders.tempDir(), false},
        {"another data folder, the same temporary folder", otherData, folders.tempDir(), false},
        {"another temporary folder, the same data folder", folders.dataHome(), otherTemp, false},
        {"neither place shared", otherData, otherTemp, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        qputenv("XDG_RUNTIME_DIR", runtimeB.toUtf8());
        qputenv("XDG_DATA_HOME", c.data.toUtf8());
        qputenv("TMPDIR", c.temp.toUtf8());
        SingleInstance second(appId);
        EXPECT_EQ(second.acquire(), c.runs);
    }
    qputenv("XDG_DATA_HOME", folders.dataHome().toUtf8());
    qputenv("TMPDIR", folders.tempDir().toUtf8());
    qunsetenv("XDG_RUNTIME_DIR");
}

// Whatever an earlier run, a crash or another program left at the lock's place, a launch
// starts unless a running instance of the program holds it: the lock is then its own, and
// a later launch ends. A file in the lock's place is never written through.
TEST(SingleInstance, ALockThatNoRunningInstanceHoldsNeverStopsALaunch)
{
    kestrik::test::ScopedUserFolders folders;
    QTemporaryDir elsewhere;
    const QString usersFile = elsewhere.filePath(QStringLiteral("notes.txt"));
    ASSERT_TRUE(writeFile(usersFile, "the user's own"));
    QProcess ended;
    ended.start(QStringLiteral("true"));
    ASSERT_TRUE(ended.waitForFinished());
    // A process of another user, running.
    OtherUsersProcess other;
    ASSERT_TRUE(other.start()) << "no process of another user to name";
    std::vector<int> heldElsewhere;

    struct Case
    {
        const char *name;
        std::function<bool(const QString &)> make;
    };
    const std::vector<Case> cases = {
        {"empty", [](const QString &path) { return writeFile(path, ""); }},
        {"naming an ended process", [&](const QString &path) { return writeFile(path, processLine(ended.processId())); }},
        {"written on another host",
         [](const QString &path) {
             return writeFile(path, processLine(::getpid()) + "kestrikbar\nanother-host\n");
         }},
        {"unreadable",
         [](const QString &path) {
             return writeFile(path, processLine(::getpid())) && ::chmod(QFile::encodeName(path).constData(), 0) == 0;
         }},
        {"locked, naming a live process of another user",
         [&](const QString &path) {
             const int fd = holdLock(path, other.processId());
             heldElsewhere.push_back(fd);
             return fd >= 0;
         }},
        {"a link to a file of the user's", [&](const QString &path) { return QFile::link(usersFile, path); }},
        {"a named pipe", [](const QString &path) { return ::mkfifo(QFile::encodeName(path).constData(), 0600) == 0; }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        {
            const SingleInstance places(appId);
            ASSERT_EQ(places.lockPaths().size(), 2);
            for (const QString &path : places.lockPaths()) {
                QFile::remove(path);
                ASSERT_TRUE(c.make(path)) << path.toStdString();
            }
        }
        SingleInstance launch(appId);
        EXPECT_TRUE(launch.acquire());
        SingleInstance later(appId);
        EXPECT_FALSE(later.acquire()) << "the lock taken over is held";
    }
    for (const int fd : heldElsewhere) {
        ::close(fd);
    }

    QFile kept(usersFile);
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), "the user's own");
}

// Only this user can write the folders the locks lie in, so a held lock that names a live
// process of this user is a running instance, whatever program file that process runs: a
// copy of the app started from another folder (as launchers that mount the app at a new
// place for every start do), or the program file replaced by an update since it started.
// A launch then ends, and the lock stays its holder's.
TEST(SingleInstance, ALockHeldByALiveProcessOfThisUserStopsALaunchWhateverProgramItRuns)
{
    kestrik::test::ScopedUserFolders folders;
    QTemporaryDir elsewhere;
    ASSERT_TRUE(elsewhere.isValid());
    const QString copy = elsewhere.filePath(QStringLiteral("b/kestrikbar"));
    ASSERT_TRUE(QDir().mkpath(QFileInfo(copy).path()));
    ASSERT_TRUE(QFile::copy(QStringLiteral("/bin/cat"), copy));
    ASSERT_TRUE(QFile::setPermissions(copy, QFile::ReadOwner | QFile::ExeOwner));

    struct Case
    {
        const char *name;
        bool removeProgramFile;
    };
    const std::vector<Case> cases = {
        {"a program at another path", false},
        {"a program whose file was replaced since it started", true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        if (!QFile::exists(copy)) {
            ASSERT_TRUE(QFile::copy(QStringLiteral("/bin/cat"), copy));
            ASSERT_TRUE(QFile::setPermissions(copy, QFile::ReadOwner | QFile::ExeOwner));
        }
        QProcess holder;
        holder.start(copy, {});
        ASSERT_TRUE(holder.waitForStarted());
        if (c.removeProgramFile) {
            ASSERT_TRUE(QFile::remove(copy));
        }
        std::vector<int> held;
        {
            const SingleInstance places(appId);
            ASSERT_EQ(places.lockPaths().size(), 2);
            for (const QString &path : places.lockPaths()) {
                QFile::remove(path);
                held.push_back(holdLock(path, holder.processId()));
                ASSERT_GE(held.back(), 0) << path.toStdString();
            }
        }
        SingleInstance launch(appId);
        EXPECT_FALSE(launch.acquire()) << "a second instance runs beside the first";
        for (const QString &path : launch.lockPaths()) {
            QFile file(path);
            ASSERT_TRUE(file.open(QIODevice::ReadOnly));
            EXPECT_EQ(file.readAll(), processLine(holder.processId())) << "the holder's lock file was taken over";
        }
        for (const int fd : held) {
            ::close(fd);
        }
        holder.kill();
        holder.waitForFinished();
        SingleInstance afterwards(appId);
        EXPECT_TRUE(afterwards.acquire()) << "the lock goes with its holder";
    }
}
