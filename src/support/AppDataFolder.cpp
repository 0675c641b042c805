#include "support/AppDataFolder.h"

#include <QDir>
#include <QStandardPaths>

namespace kestrik::AppDataFolder {

QString path()
{
    // The generic location, not the per-application one: the folder name is ours, whatever
    // organisation or application name the process was started with.
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QStringLiteral("/KestrikBar");
}

QString filePath(const QString &fileName)
{
    return path() + QLatin1Char('/') + fileName;
}

bool create()
{
    return QDir().mkpath(path());
}

} // namespace kestrik::AppDataFolder
