#include "platform/SingleInstance.h"
#include "testsupport/TestEnvironment.h"

#include <QProcess>

#include <gtest/gtest.h>

using kestrik::platform::SingleInstance;

TEST(SingleInstance, OnlyTheFirstHolderWinsUntilItLetsGo)
{
    kestrik::test::ScopedUserFolders folders;
    qputenv("XDG_RUNTIME_DIR", folders.tempDir().toUtf8());
    {
        SingleInstance first(QStringLiteral("test.kestrikbar.Single"));
        ASSERT_TRUE(first.acquire());
        EXPECT_TRUE(first.acquire()) << "asking again keeps the lock";
        SingleInstance second(QStringLiteral("test.kestrikbar.Single"));
        EXPECT_FALSE(second.acquire());
    }
    SingleInstance later(QStringLiteral("test.kestrikbar.Single"));
    EXPECT_TRUE(later.acquire()) << "the lock goes with its holder";
}
