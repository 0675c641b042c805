#include "platform/SingleInstance.h"
#include "testsupport/TestEnvironment.h"

#include <QDir>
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
    // Another program of this user, running.
    QProcess other;
    other.start(QStringLiteral("cat"));
    ASSERT_TRUE(other.waitForStarted());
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
        {"locked by another program",
         [&](const QString &path) {
             const int fd = ::open(QFile::encodeName(path).constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
             heldElsewhere.push_back(fd);
             return fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) == 0
                 && ::pwrite(fd, processLine(other.processId()).constData(), processLine(other.processId()).size(), 0) > 0;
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
    other.kill();
    other.waitForFinished();

    QFile kept(usersFile);
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), "the user's own");
}
