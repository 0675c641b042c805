#include "support/PluginModule.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QPluginLoader>

namespace kestrik::PluginModule {

QStringList searchPaths(const QString &fileName)
{
    const QString here = QCoreApplication::applicationDirPath();
    return {here + QLatin1Char('/') + fileName, here + QStringLiteral("/../lib/kestrikbar/") + fileName};
}

QString find(const QString &fileName)
{
    const QStringList candidates = searchPaths(fileName);
    for (const QString &candidate : candidates) {
        if (QFileInfo::exists(candidate)) {
            return candidate;
        }
    }
    return {};
}

QObject *load(const QString &path, QString &error)
{
    // The loader is never released: objects made by the module (frames in flight, camera
    // sessions) may outlive any one user of it.
    auto *loader = new QPluginLoader(path);
    QObject *instance = loader->instance();
    if (!instance) {
        error = loader->errorString();
    }
    return instance;
}

} // namespace kestrik::PluginModule
