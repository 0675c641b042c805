/*
 * Checks how files, in-memory images, clipboard contents and screen recordings become
 * StagedAttachment values, and how a staged one is copied for a background job. A user's file is
 * referenced where it lies, while images from memory, recordings and job copies end up as files in
 * the folder PrivateTempFiles names. The fixture sets up its own user folders for every test, so a
 * listing of the private folder shows what that test alone left there. isAppsOwn runs through many
 * of the tests: it is true where no copy remains outside the app, and a job's copy takes it over
 * from its original.
 */
#include "features/capture/attachments/AttachmentStaging.h"
#include "support/PrivateTempFiles.h"
#include "testsupport/TestEnvironment.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMimeData>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <csignal>

#include <sys/resource.h>

using namespace kestrik;

namespace {

class AttachmentStagingTest : public ::testing::Test
{
protected:
    test::ScopedUserFolders folders;

    QString userFile(const QString &name, qint64 size = 5, char fill = 'x')
    {
        const QString path = folders.root() + QLatin1Char('/') + name;
        QFile file(path);
        // The ASSERT macros return without a value, which a helper returning a QString cannot do.
        // A failed open is therefore recorded and the test runs on.
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QByteArray(size, fill));
        return path;
    }

    // A file of `size` bytes that takes no room on disk.
    QString sparseFile(const QString &name, qint64 size)
    {
        const QString path = folders.root() + QLatin1Char('/') + name;
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        EXPECT_TRUE(file.resize(size));
        return path;
    }

    static QStringList privateFiles()
    {
        // Without QDir::Hidden, names that start with a dot are left out of this list, so an empty
        // result speaks for visible files only.
        return QDir(PrivateTempFiles::directory()).entryList(QDir::Files, QDir::Name);
    }

    static QImage redSquare()
    {
        QImage image(4, 4, QImage::Format_ARGB32);
        image.fill(Qt::red);
        return image;
    }
};

// The pattern is not anchored and would match inside a longer text. Callers first cut out 36
// characters, the length of a whole UUID (32 digits and 4 hyphens), so a match has to fill the
// slice. Only upper-case digits pass.
const QRegularExpression uuidPattern(QStringLiteral("[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}"));

} // namespace

TEST_F(AttachmentStagingTest, TheKindFollowsTheExtensionOnly)
{
    struct Case
    {
        const char *name;
        bool image;
        bool video;
    };
    // Every file holds the same five bytes, so nothing but the name can decide. Case is ignored,
    // "scan.tif" is no image although "scan.TIFF" is, a bare "mp4" has no extension, and in
    // "movie.mp4.txt" only the last extension counts.
    const Case cases[] = {
        {"PHOTO.JPG", true, false}, {"scan.tif", false, false}, {"scan.TIFF", true, false},
        {"clip.MOV", false, true},  {"clip.m4v", false, true},  {"README", false, false},
        {"pic.webp", true, false},  {"mp4", false, false},      {"movie.mp4.txt", false, false},
    };
    for (const Case &c : cases) {
        const auto staged = AttachmentStaging::stage(QUrl::fromLocalFile(userFile(QString::fromLatin1(c.name))));
        ASSERT_TRUE(staged) << c.name;
        EXPECT_EQ(staged->isImage, c.image) << c.name;
        EXPECT_EQ(staged->isVideo, c.video) << c.name;
    }
}

TEST_F(AttachmentStagingTest, AUserFileIsStagedInPlace)
{
    const QString path = userFile(QStringLiteral("notes.txt"), 12);
    const auto staged = AttachmentStaging::stage(QUrl::fromLocalFile(path));
    ASSERT_TRUE(staged);
    EXPECT_EQ(staged->fileURL, QUrl::fromLocalFile(path));
    EXPECT_EQ(staged->filename, QStringLiteral("notes.txt"));
    EXPECT_EQ(staged->fileSizeBytes, 12);
    EXPECT_FALSE(staged->durationSeconds);
    EXPECT_FALSE(staged->id.isNull());
    EXPECT_FALSE(staged->isAppsOwn) << "the user keeps the file";
    EXPECT_EQ(privateFiles(), QStringList()) << "no copy at staging time";

    // Staging the same path twice gives two attachments with different ids, so an id stands for
    // one act of staging and not for the file.
    EXPECT_NE(AttachmentStaging::stage(QUrl::fromLocalFile(path))->id, staged->id);
    EXPECT_FALSE(AttachmentStaging::stage(QUrl::fromLocalFile(folders.root() + QStringLiteral("/gone.txt"))));
    EXPECT_FALSE(AttachmentStaging::stage(QUrl::fromLocalFile(folders.root()))) << "a folder is not a file";
}

TEST_F(AttachmentStagingTest, AnImageFromMemoryIsWrittenAsAPrivatePng)
{
    const auto staged = AttachmentStaging::stage(redSquare());
    ASSERT_TRUE(staged);
    EXPECT_TRUE(staged->isImage);
    EXPECT_FALSE(staged->isVideo);
    EXPECT_TRUE(staged->isAppsOwn) << "no copy of it lies outside the app";
    // The size is left unset for an image from memory, unlike a user's file, so code that reads it
    // has to cope with no value.
    EXPECT_FALSE(staged->fileSizeBytes);
    EXPECT_TRUE(QRegularExpression(QStringLiteral(
                                       "^Pasted image \\d{4}-\\d{2}-\\d{2} at \\d{2}\\.\\d{2}\\.\\d{2}\\.png$"))
                    .match(staged->filename)
                    .hasMatch())
        << staged->filename.toStdString();

    const QFileInfo info(staged->fileURL.toLocalFile());
    EXPECT_EQ(info.absolutePath(), PrivateTempFiles::directory());
    // "kestrikbar-" is 11 characters long and a UUID 36, hence mid(11, 36). The slice is taken
    // from the very name under test, so this line proves only what stands around it; the pattern
    // check that follows proves that the slice is a UUID.
    EXPECT_EQ(info.fileName(), QStringLiteral("kestrikbar-") + info.fileName().mid(11, 36) + QLatin1Char('-')
                                   + staged->filename);
    EXPECT_TRUE(uuidPattern.match(info.fileName().mid(11, 36)).hasMatch());
    // Naming the format makes Qt read the file as PNG, so the bytes have to be PNG and not just
    // the extension.
    const QImage read(info.absoluteFilePath(), "PNG");
    EXPECT_EQ(read.size(), QSize(4, 4));
    EXPECT_EQ(read.pixelColor(0, 0), QColor(Qt::red));

    // The suggested name has a slash and no extension. It stays as the shown filename, yet the
    // file must still be created, so the name on disk cannot simply be this text. isImage holds as
    // well, which an extension could not have provided.
    const auto named = AttachmentStaging::stage(redSquare(), QStringLiteral("diagram/v2"));
    ASSERT_TRUE(named);
    EXPECT_EQ(named->filename, QStringLiteral("diagram/v2")) << "the suggested name is used as given";
    EXPECT_TRUE(named->isImage);
    EXPECT_TRUE(QFileInfo::exists(named->fileURL.toLocalFile()));

    EXPECT_FALSE(AttachmentStaging::stage(QImage()));
}

TEST_F(AttachmentStagingTest, TheClipboardGivesItsFilesElseItsImage)
{
    const QString a = userFile(QStringLiteral("a.png"));
    const QString b = userFile(QStringLiteral("b.pdf"));
    const QUrl missing = QUrl::fromLocalFile(folders.root() + QStringLiteral("/missing.png"));

    QMimeData files;
    // The missing file sits between two good ones: it is dropped, the others keep their order, and
    // the image that came along is ignored.
    files.setUrls({QUrl::fromLocalFile(a), missing, QUrl::fromLocalFile(b)});
    files.setImageData(redSquare());
    const auto fromFiles = AttachmentStaging::stage(files);
    ASSERT_EQ(fromFiles.size(), 2);
    EXPECT_EQ(fromFiles[0].filename, QStringLiteral("a.png"));
    EXPECT_EQ(fromFiles[1].filename, QStringLiteral("b.pdf"));

    QMimeData onlyMissing;
    onlyMissing.setUrls({missing});
    onlyMissing.setImageData(redSquare());
    EXPECT_TRUE(AttachmentStaging::stage(onlyMissing).isEmpty()) << "the image is not tried once files were named";

    QMimeData image;
    // A web address does not count as a file, so unlike a missing local file it leaves the way
    // open for the image.
    image.setUrls({QUrl(QStringLiteral("https://example.invalid/a.png"))});
    image.setImageData(redSquare());
    const auto fromImage = AttachmentStaging::stage(image);
    ASSERT_EQ(fromImage.size(), 1);
    EXPECT_TRUE(fromImage[0].isImage);

    QMimeData encoded;
    QByteArray png;
    {
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        redSquare().save(&buffer, "PNG");
    }
    // Only encoded bytes are set here, with no ready image object, so staging has to decode them
    // itself.
    encoded.setData(QStringLiteral("image/png"), png);
    EXPECT_EQ(AttachmentStaging::stage(encoded).size(), 1);

    QMimeData text;
    text.setText(QStringLiteral("hello"));
    EXPECT_TRUE(AttachmentStaging::stage(text).isEmpty());
}

TEST_F(AttachmentStagingTest, RecordingsOutsideTheSizeRuleAreNotStaged)
{
    struct Case
    {
        qint64 size;
        bool staged;
    };
    // The sizes sit on the edges that validate draws. 600'000'000 lies in the range that earns a
    // warning and is staged all the same; only a rejected size, empty or above 998'579'896, keeps
    // a recording out.
    const Case cases[] = {{0, false}, {1, true}, {600'000'000, true}, {998'579'896, true}, {998'579'897, false}};
    for (const Case &c : cases) {
        const QString source = sparseFile(QStringLiteral("rec-%1.mov").arg(c.size), c.size);
        // The last argument asks for a move instead of a copy. A refused recording must stay at
        // its source, since it would otherwise be lost to the user.
        const auto staged = AttachmentStaging::stage(QUrl::fromLocalFile(source), 12.5, true);
        EXPECT_EQ(staged.has_value(), c.staged) << c.size;
        EXPECT_EQ(QFileInfo::exists(source), !c.staged) << c.size << ": moved only when staged";
        if (staged) {
            EXPECT_TRUE(staged->isVideo);
            EXPECT_FALSE(staged->isImage);
            EXPECT_TRUE(staged->isAppsOwn) << "moved in";
            EXPECT_EQ(staged->fileSizeBytes, c.size);
            EXPECT_EQ(staged->durationSeconds, 12.5);
            EXPECT_TRUE(staged->filename.startsWith(QStringLiteral("Screen Recording ")));
            EXPECT_TRUE(staged->filename.endsWith(QStringLiteral(".mov")));
            const QFileInfo info(staged->fileURL.toLocalFile());
            EXPECT_EQ(info.absolutePath(), PrivateTempFiles::directory());
            EXPECT_TRUE(info.fileName().startsWith(QStringLiteral("kestrikbar-recording-")));
            // Masking with the two read bits must leave nothing, so neither the group nor others
            // can read the recording. The remaining bits are not looked at.
            EXPECT_EQ(info.permissions() & (QFile::ReadOther | QFile::ReadGroup), QFile::Permissions());
            QFile::remove(info.absoluteFilePath());
        }
    }
    // A source that does not exist gives no attachment, also when a move was asked for.
    EXPECT_FALSE(AttachmentStaging::stage(QUrl::fromLocalFile(folders.root() + QStringLiteral("/none.mov")),
                                          std::nullopt, true));
}

TEST_F(AttachmentStagingTest, ACopiedRecordingLeavesItsSourceAndKeepsNoDuration)
{
    const QString source = userFile(QStringLiteral("take.mov"), 2048, 'r');
    // With false the recording is copied, so it exists twice, and isAppsOwn has to stay false
    // because the user still holds the source.
    const auto staged = AttachmentStaging::stage(QUrl::fromLocalFile(source), std::nullopt, false);
    ASSERT_TRUE(staged);
    EXPECT_TRUE(QFileInfo::exists(source));
    EXPECT_FALSE(staged->isAppsOwn) << "its source is still there";
    EXPECT_FALSE(staged->durationSeconds);
    QFile copy(staged->fileURL.toLocalFile());
    ASSERT_TRUE(copy.open(QIODevice::ReadOnly));
    EXPECT_EQ(copy.readAll(), QByteArray(2048, 'r'));
}

TEST_F(AttachmentStagingTest, PinningMakesANewPrivateCopyEachTime)
{
    // The space in the name must survive both in the shown filename and at the end of the name on
    // disk.
    const auto original = AttachmentStaging::stage(QUrl::fromLocalFile(userFile(QStringLiteral("data sheet.pdf"), 300'000, 'p')));
    ASSERT_TRUE(original);
    const auto first = AttachmentStaging::pinForBackgroundJob(*original);
    const auto second = AttachmentStaging::pinForBackgroundJob(*original);
    ASSERT_TRUE(first && second);
    EXPECT_NE(first->id, second->id);
    EXPECT_NE(first->fileURL, second->fileURL);
    for (const auto &pinned : {*first, *second}) {
        EXPECT_EQ(pinned.filename, QStringLiteral("data sheet.pdf"));
        EXPECT_EQ(pinned.fileSizeBytes, 300'000);
        const QString name = QFileInfo(pinned.fileURL.toLocalFile()).fileName();
        EXPECT_TRUE(name.startsWith(QStringLiteral("kestrikbar-job-")));
        // "kestrikbar-job-" has 15 characters, so the UUID begins at index 15. It keeps two copies
        // of one attachment from claiming the same name.
        EXPECT_TRUE(uuidPattern.match(name.mid(15, 36)).hasMatch()) << name.toStdString();
        EXPECT_TRUE(name.endsWith(QStringLiteral("-data sheet.pdf")));
    }

    // A job's copy of a picture only the app held is still the app's own, and only that.
    const auto picture = AttachmentStaging::stage(redSquare());
    ASSERT_TRUE(picture);
    EXPECT_TRUE(AttachmentStaging::pinForBackgroundJob(*picture)->isAppsOwn);
    EXPECT_FALSE(first->isAppsOwn);

    // The attachment is still a valid value, but its URL points to nothing. Pinning reads the disk
    // at the time of the call and gives no value when the source has gone since staging.
    StagedAttachment gone = *original;
    gone.fileURL = QUrl::fromLocalFile(folders.root() + QStringLiteral("/deleted.pdf"));
    EXPECT_FALSE(AttachmentStaging::pinForBackgroundJob(gone));
}

TEST_F(AttachmentStagingTest, APartlyWrittenCopyIsRemoved)
{
    const auto original = AttachmentStaging::stage(QUrl::fromLocalFile(userFile(QStringLiteral("big.bin"), 200'000)));
    ASSERT_TRUE(original);
    // Asks for the private folder while the normal limit still holds, so that only the copy itself
    // runs under the small one.
    PrivateTempFiles::directory();

    // Let the copy run out of room after a few kilobytes.
    rlimit previous{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &previous), 0);
    // By default SIGXFSZ ends the process. When it is ignored, a write past the limit fails with
    // EFBIG instead, and that error is what the copy has to handle.
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = previous;
    // Only the soft limit is lowered. The hard limit stays as it was, because an unprivileged
    // process could not raise it again afterwards.
    small.rlim_cur = 4096;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    const auto pinned = AttachmentStaging::pinForBackgroundJob(*original);
    ::setrlimit(RLIMIT_FSIZE, &previous);
    // The limit goes back before the handler does. In the other order, a write in between could
    // meet the small limit with the default action in force and end the test run.
    std::signal(SIGXFSZ, oldHandler);

    // A clone shares the source's blocks and writes no data, so the limit never bites. The pin
    // then succeeds and there is no partial copy to look for.
    if (pinned) {
        GTEST_SKIP() << "the file system cloned the file without writing it";
    }
    // The original was staged in place and so left nothing here either. Whatever is listed would
    // be the remains of the failed copy.
    EXPECT_EQ(privateFiles(), QStringList());
}
