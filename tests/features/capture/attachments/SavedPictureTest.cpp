// A picture only the app held, whose task the app can no longer reach, kept among the user's
// pictures: under the name the task showed for it, made a plain file name, never in another
// file's place, in the home folder when the pictures folder takes nothing, and left where it
// was, with why, when no folder takes it. What a copy cut short left there goes at the next start.

#include "features/capture/attachments/SavedPicture.h"

#include "support/PrivateTempFiles.h"
#include "testsupport/TestEnvironment.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

using namespace kestrik;
using namespace kestrik::test;

namespace {

class SavedPictureTest : public ::testing::Test
{
public:
    ScopedUserFolders folders;
    const QString home = folders.root() + QStringLiteral("/home");
    const QString pictures = home + QStringLiteral("/Bilder");
    ScopedVariable homeVariable{"HOME", home};
    ScopedVariable picturesVariable{"XDG_PICTURES_DIR", pictures};
    const std::atomic<bool> noStop{false};

    void SetUp() override { ASSERT_TRUE(QDir().mkpath(home)); }

    // A job's copy of a picture in the private folder.
    static QString jobCopy(const QByteArray &bytes)
    {
        const QString path = PrivateTempFiles::pathFor(QStringLiteral("kestrikbar-job-1-Pasted image.png"));
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return path;
    }

    static QByteArray contents(const QString &path)
    {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
};

} // namespace

TEST_F(SavedPictureTest, ItsNameBecomesAPlainFileName)
{
    const QString longName = QString(300, QLatin1Char('x')) + QStringLiteral(".png");
    const struct
    {
        QString shown;
        QString file;
    } cases[] = {
        {QStringLiteral("Pasted image 2026-12-18 at 07.10.00.png"), QStringLiteral("Pasted image 2026-12-18 at 07.10.00.png")},
        {QStringLiteral("shot.jpeg"), QStringLiteral("shot.jpeg")},
        {QStringLiteral("diagram/v2"), QStringLiteral("diagram_v2.png")},
        {QStringLiteral("../../.bashrc"), QStringLiteral("_.._.bashrc")},
        {QStringLiteral(".hidden.png"), QStringLiteral("hidden.png")},
        {QStringLiteral("..."), QStringLiteral("Picture.png")},
        {QString(), QStringLiteral("Picture.png")},
        {longName, QString(196, QLatin1Char('x')) + QStringLiteral(".png")},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(SavedPicture::fileName(c.shown), c.file) << c.shown.toStdString();
    }
}

TEST_F(SavedPictureTest, ItGoesToThePicturesFolderUnderItsNameAndTakesNoFilesPlace)
{
    const QString first = jobCopy("first picture");
    const KeptFile::Outcome kept = SavedPicture::save(first, QStringLiteral("Pasted image.png"), noStop);
    EXPECT_EQ(kept.failure, std::nullopt);
    EXPECT_EQ(kept.path, pictures + QStringLiteral("/Pasted image.png"));
    EXPECT_EQ(contents(kept.path), "first picture");
    EXPECT_FALSE(QFileInfo::exists(first)) << "the job's copy is still there";

    const QString second = jobCopy("second picture");
    const KeptFile::Outcome again = SavedPicture::save(second, QStringLiteral("Pasted image.png"), noStop);
    EXPECT_EQ(again.path, pictures + QStringLiteral("/Pasted image (2).png"));
    EXPECT_EQ(contents(again.path), "second picture");
    EXPECT_EQ(contents(kept.path), "first picture");
}

TEST_F(SavedPictureTest, WhereThePicturesFolderTakesNothingItGoesHomeElseItStaysAndSaysWhy)
{
    ASSERT_TRUE(QDir().mkpath(pictures));
    BlockedFolder blockedPictures(pictures);
    ASSERT_TRUE(blockedPictures.blocked());
    const QString picture = jobCopy("a picture");
    const KeptFile::Outcome atHome = SavedPicture::save(picture, QStringLiteral("shot.png"), noStop);
    EXPECT_EQ(atHome.failure, std::nullopt);
    EXPECT_EQ(atHome.path, home + QStringLiteral("/shot.png"));
    EXPECT_EQ(contents(atHome.path), "a picture");

    BlockedFolder blockedHome(home);
    ASSERT_TRUE(blockedHome.blocked());
    const QString another = jobCopy("another picture");
    const KeptFile::Outcome nowhere = SavedPicture::save(another, QStringLiteral("shot.png"), noStop);
    EXPECT_EQ(nowhere.path, another);
    EXPECT_EQ(nowhere.failure, QStringLiteral("Couldn't save shot.png in %1 (Not a directory).").arg(pictures));
    EXPECT_EQ(contents(another), "another picture");
}

TEST_F(SavedPictureTest, AStopBeforeItIsThereLeavesItWhereItWas)
{
    const std::atomic<bool> stop{true};
    const QString picture = jobCopy("a picture");
    const KeptFile::Outcome outcome = SavedPicture::save(picture, QStringLiteral("shot.png"), stop);
    EXPECT_EQ(outcome.path, picture);
    EXPECT_EQ(outcome.failure, QStringLiteral("Couldn't save shot.png before KestrikBar quit."));
    EXPECT_EQ(contents(picture), "a picture");
    EXPECT_FALSE(QFileInfo::exists(pictures + QStringLiteral("/shot.png")));
}

// A copy cut short onto a pictures folder on a disk without unnamed files leaves its hidden
// file there: the start removes it, and only such files.
TEST_F(SavedPictureTest, TheStartRemovesWhatACopyCutShortLeftAmongThePictures)
{
    ASSERT_TRUE(QDir().mkpath(pictures));
    const auto plant = [](const QString &path) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("x");
    };
    const QString cutShort = pictures + QStringLiteral("/.kestrikbar-saving-Pk4m9Z");
    const QString usersOwn = pictures + QStringLiteral("/.kestrikbar-saving-Pk4m9");
    const QString picture = pictures + QStringLiteral("/Pasted image.png");
    for (const QString &path : {cutShort, usersOwn, picture}) {
        ASSERT_NO_FATAL_FAILURE(plant(path));
    }
    SavedPicture::removeCutShortCopies();
    EXPECT_FALSE(QFileInfo::exists(cutShort));
    EXPECT_TRUE(QFileInfo::exists(usersOwn)) << "a name a copy never takes";
    EXPECT_TRUE(QFileInfo::exists(picture));
}
