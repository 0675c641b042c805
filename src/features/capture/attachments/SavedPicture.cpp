/*
 * Turns a displayed picture name into a plain file name and has KeptFile put the picture among the
 * user's files under it. save() tries the pictures folder first and the home folder second; its
 * outcome carries the new path, or the old path with a reason. A set stop rules out the home
 * attempt.
 */
#include "features/capture/attachments/SavedPicture.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>

namespace kestrik::SavedPicture {

namespace {

// Bytes a name may take, leaving room for " (100)" on disks that allow 255.
constexpr qsizetype maxNameBytes = 200;

} // namespace

QString fileName(const QString &name)
{
    QString cleaned = name;
    cleaned.replace(QLatin1Char('/'), QLatin1Char('_'));
    cleaned.replace(QChar(u'\0'), QLatin1Char('_'));
    while (cleaned.startsWith(QLatin1Char('.'))) {
        cleaned.remove(0, 1);
    }
    const QFileInfo info(cleaned);
    QString extension = info.suffix();
    QString baseName = info.completeBaseName();
    // A suffix of over 16 bytes counts as part of the name. "notes" has no suffix and becomes
    // "notes.png"; "a.tar.gz" keeps "gz", with "a.tar" as its base.
    if (extension.isEmpty() || QFile::encodeName(extension).size() > 16) {
        baseName = cleaned;
        extension = QStringLiteral("png");
    }
    // Measured in encoded bytes, since one character may take several; only the base is cut, so
    // the extension survives.
    while (!baseName.isEmpty() && QFile::encodeName(baseName + QLatin1Char('.') + extension).size() > maxNameBytes) {
        baseName.chop(1);
    }
    baseName = baseName.trimmed();
    if (baseName.isEmpty()) {
        baseName = QStringLiteral("Picture");
    }
    return baseName + QLatin1Char('.') + extension;
}

KeptFile::Outcome save(const QString &picturePath, const QString &name, const std::atomic<bool> &stop)
{
    const QFileInfo named(fileName(name));
    const QString baseName = named.completeBaseName();
    const QString extension = named.suffix();

    const QString pictures = KeptFile::picturesFolder();
    const KeptFile::Placed inPictures = KeptFile::place(picturePath, pictures, baseName, extension, stop, true);
    if (inPictures.error == 0) {
        return {inPictures.path, std::nullopt};
    }
    const QString home = QDir::cleanPath(QDir::homePath());
    if (!stop && home != pictures) {
        const KeptFile::Placed inHome = KeptFile::place(picturePath, home, baseName, extension, stop, true);
        if (inHome.error == 0) {
            return {inHome.path, std::nullopt};
        }
    }
    // The reason is the pictures folder's even when the home folder failed too. One arg() call
    // fills in all three texts, so a "%2" inside the name is not taken for a placeholder.
    const QString why = inPictures.error == ECANCELED ? notSavedInTimeText(name)
                                                      : QStringLiteral("Couldn't save %1 in %2 (%3).")
                                                            .arg(name, pictures, KeptFile::systemReason(inPictures.error));
    return {picturePath, why};
}

QString notSavedInTimeText(const QString &name)
{
    return QStringLiteral("Couldn't save %1 before KestrikBar quit.").arg(name);
}

void removeCutShortCopies()
{
    KeptFile::removeCutShortCopiesIn(KeptFile::picturesFolder());
}

} // namespace kestrik::SavedPicture
