/*
 * Checks the copying of a chosen background picture into the app's own folder, using real files.
 * Small helpers write a source and read a copy back, and each test looks at the returned path and
 * at what the folder then holds. A failed import is an empty optional, so successful results are
 * asserted before they are dereferenced.
 */
#include "features/capture/attachments/screenrecording/FacecamBackgroundStore.h"
#include "support/AppDataFolder.h"
#include "testsupport/TestEnvironment.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <gtest/gtest.h>

using namespace kestrik;
using namespace kestrik::test;

namespace {

// Uses EXPECT, since ASSERT needs a function returning void. The file closes on return, so the
// bytes are on disk before the path is used.
QString writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
    return path;
}

QByteArray contentOf(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

TEST(FacecamBackgroundStore, CopiesUnderANewNameKeepingTheExtensionAsWritten)
{
    ScopedUserFolders folders;
    // 0x89 cannot start a UTF-8 character, so any pass through text would change the bytes.
    const QByteArray bytes("\x89PNG not converted", 18);
    const QString beach = writeFile(folders.root() + QStringLiteral("/Beach.JPG"), bytes);
    const QString bare = writeFile(folders.root() + QStringLiteral("/background"), bytes);

    const std::optional<QString> first = FacecamBackgroundStore::importImage(beach);
    const std::optional<QString> second = FacecamBackgroundStore::importImage(beach);
    const std::optional<QString> noExtension = FacecamBackgroundStore::importImage(bare);
    ASSERT_TRUE(first && second && noExtension);

    const QRegularExpression uuidName(QStringLiteral("^[0-9A-F]{8}(-[0-9A-F]{4}){3}-[0-9A-F]{12}\\.(JPG|png)$"));
    for (const QString &copy : {*first, *second, *noExtension}) {
        EXPECT_EQ(QFileInfo(copy).absolutePath(), AppDataFolder::filePath(QStringLiteral("facecam-backgrounds")));
        EXPECT_TRUE(uuidName.match(QFileInfo(copy).fileName()).hasMatch()) << copy.toStdString();
        EXPECT_EQ(contentOf(copy), bytes);
    }
    EXPECT_TRUE(first->endsWith(QStringLiteral(".JPG")));
    EXPECT_TRUE(noExtension->endsWith(QStringLiteral(".png")));
    EXPECT_NE(*first, *second);
    // Importing Beach.JPG twice leaves two files, so with the bare one there are three and no
    // leftovers.
    EXPECT_EQ(QDir(FacecamBackgroundStore::folderPath()).entryList(QDir::Files).size(), 3);
    // The originals stay where they were.
    EXPECT_TRUE(QFile::exists(beach));
}

TEST(FacecamBackgroundStore, AFileThatHasGoneGivesNothing)
{
    ScopedUserFolders folders;
    EXPECT_FALSE(FacecamBackgroundStore::importImage(folders.root() + QStringLiteral("/gone.png")));
    // A folder that does not exist also lists as empty, so this holds whether or not the import
    // made it.
    EXPECT_TRUE(QDir(FacecamBackgroundStore::folderPath()).entryList(QDir::Files).isEmpty());
}

TEST(FacecamBackgroundStore, AFolderThatCannotBeMadeGivesNothing)
{
    ScopedUserFolders folders;
    // A file where the data folder should be.
    QDir().mkpath(QFileInfo(AppDataFolder::path()).absolutePath());
    writeFile(AppDataFolder::path(), "in the way");
    // The source is readable, leaving the blocked folder as the reason for failure.
    const QString source = writeFile(folders.root() + QStringLiteral("/x.png"), "png");
    EXPECT_FALSE(FacecamBackgroundStore::importImage(source));
}
