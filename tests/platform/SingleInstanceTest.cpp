#include "platform/SingleInstance.h"
#include "testsupport/TestEnvironment.h"

#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using kestrik::platform::SingleInstance;

namespace {
const QString appId = QStringLiteral("test.kestrikbar.Single");
}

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
