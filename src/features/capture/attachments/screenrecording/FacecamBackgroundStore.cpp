/*
 * Copies a chosen picture into the app's data folder under a fresh UUID name, making the folder
 * first if needed, and reports failure as an empty result.
 */
#include "features/capture/attachments/screenrecording/FacecamBackgroundStore.h"

#include "support/AppDataFolder.h"
#include "support/Uuid.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace kestrik::FacecamBackgroundStore {

QString folderPath()
{
    return AppDataFolder::filePath(QStringLiteral("facecam-backgrounds"));
}

std::optional<QString> importImage(const QString &sourcePath)
{
    const QString folder = folderPath();
    if (!QDir().mkpath(folder)) {
        return std::nullopt;
    }
    // suffix() gives what follows the last dot, so "a.b.jpg" is stored as "<UUID>.jpg".
    QString extension = QFileInfo(sourcePath).suffix();
    if (extension.isEmpty()) {
        extension = QStringLiteral("png");
    }
    const QString copy = folder + QLatin1Char('/') + newUuidString() + QLatin1Char('.') + extension;
    if (!QFile::copy(sourcePath, copy)) {
        return std::nullopt;
    }
    return copy;
}

} // namespace kestrik::FacecamBackgroundStore
