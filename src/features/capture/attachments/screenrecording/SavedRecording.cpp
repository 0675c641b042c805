/*
 * Finds a lasting place for a finished movie: the videos folder first, then the home folder, and
 * last a new name where it already lies. Each step runs only when the one before has failed, and
 * the outcome carries the path in every case.
 */
#include "features/capture/attachments/screenrecording/SavedRecording.h"

#include <QDir>
#include <QFileInfo>
#include <QLocale>

#include <cerrno>

namespace kestrik::SavedRecording {

QString fileName(const QDateTime &when, const QString &extension)
{
    return QStringLiteral("Screen Recording ") + QLocale().toString(when, QStringLiteral("yyyy-MM-dd 'at' HH.mm.ss"))
           + QLatin1Char('.') + (extension.isEmpty() ? QStringLiteral("mov") : extension);
}

Outcome save(const QString &moviePath, const QDateTime &when, const std::atomic<bool> &stop)
{
    QString extension = QFileInfo(moviePath).suffix();
    if (extension.isEmpty()) {
        extension = QStringLiteral("mov");
    }
    QString baseName = fileName(when, extension);
    // KeptFile::place() takes name and extension apart, so the extension and its dot are cut off
    // again: four characters for "mov".
    baseName.chop(extension.size() + 1);

    const QString videos = KeptFile::videosFolder();
    const KeptFile::Placed inVideos = KeptFile::place(moviePath, videos, baseName, extension, stop, true);
    if (inVideos.error == 0) {
        return {inVideos.path, std::nullopt};
    }
    const QString home = QDir::homePath();
    // A set stop flag rules out a second copy, and a home folder that is itself the videos folder
    // has already refused the movie.
    if (!stop && QDir::cleanPath(home) != videos) {
        const KeptFile::Placed inHome = KeptFile::place(moviePath, home, baseName, extension, stop, true);
        if (inHome.error == 0) {
            return {inHome.path, std::nullopt};
        }
    }

    // The reason given is the videos folder's, even when the home folder failed as well.
    const QString why =
        inVideos.error == ECANCELED
            ? QStringLiteral("Couldn't save the recording in %1 before KestrikBar quit.").arg(videos)
            : QStringLiteral("Couldn't save the recording in %1 (%2).").arg(videos, KeptFile::systemReason(inVideos.error));
    // Renamed where it lies, which takes no room, under the name it would have had; one
    // named so already (a save that failed before) keeps its name.
    if (QFileInfo(moviePath).fileName().startsWith(QStringLiteral("Screen Recording "))) {
        return {moviePath, why + QStringLiteral(" It is kept at %1.").arg(moviePath)};
    }
    const KeptFile::Placed besideItself =
        KeptFile::place(moviePath, QFileInfo(moviePath).absolutePath(), baseName, extension, stop, false);
    // Even the renaming failed, so the movie keeps its old name and path.
    if (besideItself.error != 0) {
        return {moviePath, why + QStringLiteral(" It is left at %1 and will be saved when KestrikBar starts again.")
                                     .arg(moviePath)};
    }
    return {besideItself.path, why + QStringLiteral(" It is kept at %1.").arg(besideItself.path)};
}

void removeCutShortCopies()
{
    const QString videos = KeptFile::videosFolder();
    KeptFile::removeCutShortCopiesIn(videos);
    const QString home = QDir::homePath();
    // Avoids going through the same folder twice.
    if (QDir::cleanPath(home) != videos) {
        KeptFile::removeCutShortCopiesIn(home);
    }
}

} // namespace kestrik::SavedRecording
