/*
 * Turns files, images and finished recordings into StagedAttachment values, and makes the private
 * copies for jobs. Files from the user pass through stageInPlace(), which only records where they
 * lie; images are encoded into a new temporary file, recordings are renamed or copied into one,
 * and job copies go through privateCopy(). The names of these temporary files come from
 * temporaryFileName(), and the recording prefix is what isStagedRecording() later looks for. A
 * TempFileError is caught here and becomes an empty or false result.
 */
#include "features/capture/attachments/AttachmentStaging.h"

#include "features/capture/attachments/AttachmentSizeLimits.h"
#include "support/PrivateTempFiles.h"
#include "support/SmallFile.h"
#include "support/Uuid.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QMimeData>

#include <array>
#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kestrik::AttachmentStaging {

namespace {

// Entries are lower case without a dot, because contains() compares exactly. The array size must
// match the number of entries: a larger one would leave null pointers, which compare equal to an
// empty extension.
constexpr std::array<const char *, 8> imageExtensions{"png", "jpg", "jpeg", "gif", "heic", "tiff", "webp", "bmp"};
constexpr std::array<const char *, 3> videoExtensions{"mov", "mp4", "m4v"};

// What a staged recording's file name begins with.
constexpr const char *recordingPrefix = "kestrikbar-recording-";

template<std::size_t N>
bool contains(const std::array<const char *, N> &set, const QString &extension)
{
    for (const char *member : set) {
        if (extension == QLatin1String(member)) {
            return true;
        }
    }
    return false;
}

// Local time to the second. Two items staged within one second can share a display name; their
// files stay apart through the UUID in temporaryFileName().
QString timestamp()
{
    return QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd 'at' HH.mm.ss"));
}

QString timestampedName()
{
    return QStringLiteral("Pasted image ") + timestamp() + QStringLiteral(".png");
}

QString timestampedRecordingName()
{
    return QStringLiteral("Screen Recording ") + timestamp() + QStringLiteral(".mov");
}

// A file name for the private folder: `prefix` + a fresh UUID + `suffix`. A display name
// may hold a "/" or be longer than a file name may be; neither reaches the disk, where
// only the name's end (its extension) matters.
QString temporaryFileName(const QString &prefix, const QString &suffix)
{
    QString name = prefix + newUuidString() + suffix;
    name.replace(QLatin1Char('/'), QLatin1Char('_'));
    name.replace(QChar(u'\0'), QLatin1Char('_'));
    constexpr qsizetype maxBytes = 255;
    // Counts the UUID as 36 characters, so removal starts right behind it and eats the suffix from
    // its front, which spares the extension. With "kestrikbar-" the fixed part is 47 characters;
    // an ASCII suffix of 251 makes 298, so 43 are removed.
    const qsizetype fixedLength = prefix.size() + 36;
    // The limit applies to encoded bytes, not characters, so the name is encoded again after each
    // removal. The second condition ends the loop once nothing is left behind the UUID.
    while (QFile::encodeName(name).size() > maxBytes && name.size() > fixedLength) {
        name.remove(fixedLength, 1);
    }
    return name;
}

// Links are followed, so a dangling link fails this test, as does a directory.
bool isExistingFile(const QString &path)
{
    const QFileInfo info(path);
    return info.exists() && info.isFile();
}

// Copies `sourcePath` into a new private temporary file named `fileName`; gives the
// copy's path, or none, in which case nothing of the copy is left and `failure` (when
// given) says why in a sentence.
std::optional<QString> privateCopy(const QString &sourcePath, const QString &fileName, QString *failure = nullptr)
{
    // Gives back nullopt so that an early exit can record its reason and return in one statement.
    const auto fail = [failure](const QString &why) {
        if (failure) {
            *failure = why;
        }
        return std::nullopt;
    };
    const int sourceFd = ::open(QFile::encodeName(sourcePath).constData(), O_RDONLY | O_CLOEXEC);
    if (sourceFd < 0) {
        return fail(QStringLiteral("It can't be opened (%1).").arg(QString::fromLocal8Bit(std::strerror(errno))));
    }
    std::optional<QString> result;
    // The source descriptor is a plain int that nothing closes on unwinding, so the exception is
    // caught here to reach the close() below.
    try {
        auto target = PrivateTempFiles::create(fileName);
        const bool copied = copyFileContents(sourceFd, target->handle());
        // Saved at once, because closing or removing the target may overwrite errno before the
        // message is built.
        const int copyError = errno;
        target->close();
        if (copied) {
            result = target->fileName();
        } else {
            QFile::remove(target->fileName());
            fail(QStringLiteral("Copying it failed (%1).").arg(QString::fromLocal8Bit(std::strerror(copyError))));
        }
    } catch (const TempFileError &error) {
        fail(error.errorDescription());
    }
    ::close(sourceFd);
    return result;
}

// Nothing is copied, so the attachment depends on the user's file staying where it is;
// pinForBackgroundJob() checks for it again. The size is recorded but not judged here.
std::optional<StagedAttachment> stageInPlace(const QUrl &fileURL)
{
    if (!fileURL.isLocalFile() || !isExistingFile(fileURL.toLocalFile())) {
        return std::nullopt;
    }
    const QFileInfo info(fileURL.toLocalFile());
    // Only the part after the last dot counts, lower-cased to suit the extension lists:
    // "Photo.PNG" gives "png".
    const QString extension = info.suffix().toLower();
    StagedAttachment attachment;
    attachment.id = QUuid::createUuid();
    attachment.fileURL = fileURL;
    attachment.filename = info.fileName();
    attachment.isImage = isImageExtension(extension);
    attachment.isVideo = isVideoExtension(extension);
    attachment.fileSizeBytes = AttachmentSizeLimits::fileSize(fileURL);
    return attachment;
}

// Any image the clipboard offers: Qt's own image form, else the first encoded image.
std::optional<QImage> imageOf(const QMimeData &pasteboard)
{
    if (pasteboard.hasImage()) {
        const QImage image = qvariant_cast<QImage>(pasteboard.imageData());
        // An image may be announced and still not convert; a null one falls through to the encoded
        // formats below.
        if (!image.isNull()) {
            return image;
        }
    }
    for (const QString &format : pasteboard.formats()) {
        if (format.startsWith(QLatin1String("image/"))) {
            const QImage image = QImage::fromData(pasteboard.data(format));
            if (!image.isNull()) {
                return image;
            }
        }
    }
    return std::nullopt;
}

} // namespace

bool isImageExtension(const QString &extension)
{
    return contains(imageExtensions, extension);
}

bool isVideoExtension(const QString &extension)
{
    return contains(videoExtensions, extension);
}

std::optional<StagedAttachment> stage(const QImage &image, const std::optional<QString> &suggestedName)
{
    if (image.isNull()) {
        return std::nullopt;
    }
    // The attachment keeps this name whole, while the name on disk is altered and shortened as
    // needed.
    const QString displayName = suggestedName ? *suggestedName : timestampedName();
    try {
        auto file = PrivateTempFiles::create(temporaryFileName(QStringLiteral("kestrikbar-"), QLatin1Char('-') + displayName));
        // flush() belongs to the test because bytes still in the buffer could otherwise fail
        // unseen, for example on a full disk.
        const bool written = image.save(file.get(), "PNG") && file->flush();
        file->close();
        if (!written) {
            QFile::remove(file->fileName());
            return std::nullopt;
        }
        StagedAttachment attachment;
        attachment.id = QUuid::createUuid();
        attachment.fileURL = QUrl::fromLocalFile(file->fileName());
        attachment.filename = displayName;
        attachment.isImage = true;
        attachment.isAppsOwn = true;
        return attachment;
    } catch (const TempFileError &) {
        return std::nullopt;
    }
}

QList<StagedAttachment> stage(const QMimeData &pasteboard)
{
    QList<StagedAttachment> staged;
    QList<QUrl> files;
    for (const QUrl &url : pasteboard.urls()) {
        // Web addresses are dropped here, so an image copied together with its web address is
        // still taken as an image.
        if (url.isLocalFile()) {
            files.append(url);
        }
    }
    if (!files.isEmpty()) {
        for (const QUrl &url : files) {
            if (auto attachment = stageInPlace(url)) {
                staged.append(*attachment);
            }
        }
        return staged;
    }
    if (const auto image = imageOf(pasteboard)) {
        if (auto attachment = stage(*image)) {
            staged.append(*attachment);
        }
    }
    return staged;
}

std::optional<StagedAttachment> stage(const QUrl &fileURL)
{
    return stageInPlace(fileURL);
}

// A move first tries rename() and falls back to copy and remove; without `move` only the copy is
// made. Both ways lead to the same private name and the same checks beforehand.
std::optional<StagedAttachment> stage(const QUrl &recordingAt, std::optional<double> duration, bool move)
{
    if (!recordingAt.isLocalFile() || !isExistingFile(recordingAt.toLocalFile())) {
        return std::nullopt;
    }
    const auto size = AttachmentSizeLimits::fileSize(recordingAt);
    // Only Rejected stops the staging. A recording of 600,000,000 bytes gives a Warning and is
    // staged, with the message dropped here.
    if (!size || std::holds_alternative<AttachmentSizeLimits::Rejected>(AttachmentSizeLimits::validate(*size))) {
        return std::nullopt;
    }
    const QString source = recordingAt.toLocalFile();
    const QString fileName = temporaryFileName(QLatin1String(recordingPrefix), QStringLiteral(".mov"));
    std::optional<QString> destination;
    if (move) {
        try {
            // Moving within one file system keeps the recording's single copy; the name is
            // taken first so that the move can never replace another file.
            auto placeholder = PrivateTempFiles::create(fileName);
            placeholder->close();
            const QByteArray target = QFile::encodeName(placeholder->fileName());
            // rename() replaces the empty placeholder in one step but fails across file systems;
            // `destination` then stays empty and the copy below takes over. A renamed file keeps
            // its old permissions, hence the chmod to owner-only access.
            if (::rename(QFile::encodeName(source).constData(), target.constData()) == 0) {
                ::chmod(target.constData(), 0600);
                destination = placeholder->fileName();
            } else {
                // Removed first because privateCopy() creates a file under the same `fileName`.
                QFile::remove(placeholder->fileName());
            }
        } catch (const TempFileError &) {
            // Copying is not tried here, as it would need PrivateTempFiles::create() as well.
            return std::nullopt;
        }
    }
    if (!destination) {
        destination = privateCopy(source, fileName);
        if (!destination) {
            return std::nullopt;
        }
        // Reached only with a complete copy in place, so the recording is never without a file.
        if (move) {
            QFile::remove(source);
        }
    }
    StagedAttachment attachment;
    attachment.id = QUuid::createUuid();
    attachment.fileURL = QUrl::fromLocalFile(*destination);
    attachment.filename = timestampedRecordingName();
    attachment.isVideo = true;
    attachment.fileSizeBytes = AttachmentSizeLimits::fileSize(attachment.fileURL);
    attachment.durationSeconds = duration;
    // True only for a move. isStagedRecording() goes by name and folder instead, so it also
    // recognises a copied recording.
    attachment.isAppsOwn = move;
    return attachment;
}

bool isStagedRecording(const StagedAttachment &attachment)
{
    if (!attachment.isVideo || !attachment.fileURL.isLocalFile()) {
        return false;
    }
    const QFileInfo file(attachment.fileURL.toLocalFile());
    try {
        // Prefix and folder must both match, so a user's video with a similar name elsewhere is
        // not taken for a staged one. Job copies begin with "kestrikbar-job-" and do not match
        // either.
        return file.fileName().startsWith(QLatin1String(recordingPrefix))
               && file.absolutePath() == PrivateTempFiles::directory();
    } catch (const TempFileError &) {
        return false;
    }
}

std::optional<StagedAttachment> pinForBackgroundJob(const StagedAttachment &attachment, QString *failure)
{
    if (!attachment.fileURL.isLocalFile() || !isExistingFile(attachment.fileURL.toLocalFile())) {
        if (failure) {
            *failure = QStringLiteral("The file is no longer there.");
        }
        return std::nullopt;
    }
    const QString copyName = temporaryFileName(QStringLiteral("kestrikbar-job-"), QLatin1Char('-') + attachment.filename);
    const auto copy = privateCopy(attachment.fileURL.toLocalFile(), copyName, failure);
    if (!copy) {
        return std::nullopt;
    }
    // Starting from the whole value carries over the display name, kind, duration and isAppsOwn;
    // only the id, address and size are set anew.
    StagedAttachment pinned = attachment;
    pinned.id = QUuid::createUuid();
    pinned.fileURL = QUrl::fromLocalFile(*copy);
    pinned.fileSizeBytes = AttachmentSizeLimits::fileSize(pinned.fileURL);
    // When the copy cannot be measured, the earlier size stands in, which may itself be unknown.
    if (!pinned.fileSizeBytes) {
        pinned.fileSizeBytes = attachment.fileSizeBytes;
    }
    return pinned;
}

} // namespace kestrik::AttachmentStaging
