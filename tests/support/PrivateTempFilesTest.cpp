/*
 * Checks the per-user folder for temporary files: its permissions, the refusal of names and
 * folders that do not fit, and the clean-up of old files. Each test sets up its own
 * ScopedUserFolders first and expects the folder below that tempDir().
 */
#include "support/PrivateTempFiles.h"
#include "testsupport/TestEnvironment.h"

#include <QDir>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

using namespace kestrik;

namespace {
// Uses lstat, so a symbolic link would be examined itself and not its target; the mask leaves only
// the permission bits.
mode_t modeOf(const QString &path)
{
    struct stat st {};
    EXPECT_EQ(::lstat(QFile::encodeName(path).constData(), &st), 0);
    return st.st_mode & 0777;
}
} // namespace

TEST(PrivateTempFiles, FilesAreOnlyForTheUser)
{
    test::ScopedUserFolders folders;
    const QString dir = PrivateTempFiles::directory();
    EXPECT_TRUE(dir.startsWith(folders.tempDir()));
    EXPECT_EQ(modeOf(dir), 0700u);

    auto file = PrivateTempFiles::create(QStringLiteral("kestrikbar-test.bin"));
    ASSERT_TRUE(file->isOpen());
    file->write("secret");
    file->close();
    EXPECT_EQ(modeOf(file->fileName()), 0600u);
    // The first file is closed but still on disk, so creating the same name again must throw and
    // not open it.
    EXPECT_THROW(PrivateTempFiles::create(QStringLiteral("kestrikbar-test.bin")), TempFileError) << "never reused";
    EXPECT_THROW(PrivateTempFiles::create(QStringLiteral("../escape")), TempFileError);
}

TEST(PrivateTempFiles, AFolderOfSomeoneElseOrALinkIsRefused)
{
    test::ScopedUserFolders folders;
    const QString expected = folders.tempDir() + QStringLiteral("/kestrikbar-") + QString::number(::getuid());
    QDir().mkpath(folders.tempDir() + QStringLiteral("/target"));
    // The link leads to a real directory, so a check that followed links would accept it.
    ASSERT_TRUE(QFile::link(folders.tempDir() + QStringLiteral("/target"), expected));
    EXPECT_THROW(PrivateTempFiles::directory(), TempFileError);
}

TEST(PrivateTempFiles, AWideOpenFolderIsTightened)
{
    test::ScopedUserFolders folders;
    const QString path = folders.tempDir() + QStringLiteral("/kestrikbar-") + QString::number(::getuid());
    ASSERT_TRUE(QDir().mkpath(path));
    ::chmod(QFile::encodeName(path).constData(), 0777);
    // Called for its effect: it must reset the mode of a folder that already exists, not just of
    // one it creates.
    PrivateTempFiles::directory();
    EXPECT_EQ(modeOf(path), 0700u);
}

TEST(PrivateTempFiles, LeftoversOfAnEarlierRunAreRemoved)
{
    test::ScopedUserFolders folders;
    // The returned objects are dropped at once, but the files stay on disk, as a finished run
    // would leave them.
    PrivateTempFiles::create(QStringLiteral("kestrikbar-job-1"));
    PrivateTempFiles::create(QStringLiteral("kestrikbar-upload-2.multipart"));
    PrivateTempFiles::create(QStringLiteral("unrelated.txt"));
    PrivateTempFiles::removeLeftovers();
    EXPECT_EQ(QDir(PrivateTempFiles::directory()).entryList(QDir::Files), QStringList{QStringLiteral("unrelated.txt")});
}
