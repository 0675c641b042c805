#include "features/capture/attachments/screenrecording/RecordingBackendLoader.h"

#include "features/capture/attachments/screenrecording/RecordingPlatformError.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QPluginLoader>

namespace kestrik::RecordingBackendLoader {

namespace {

[[noreturn]] void fail(const QString &reason)
{
    throw RecordingPlatformError(QStringLiteral("The screen recording component couldn't be loaded: ") + reason);
}

} // namespace

QStringList searchPaths()
{
    const QString name = QString::fromLatin1(moduleFileName);
    const QString here = QCoreApplication::applicationDirPath();
    return {here + QLatin1Char('/') + name, here + QStringLiteral("/../lib/kestrikbar/") + name};
}

std::shared_ptr<RecordingBackend> load(const QString &path)
{
    // The loader is never released: frames still in flight may point into the module.
    auto *loader = new QPluginLoader(path);
    QObject *instance = loader->instance();
    if (!instance) {
        fail(loader->errorString());
    }
    auto *backend = qobject_cast<RecordingBackend *>(instance);
    if (!backend) {
        fail(path + QStringLiteral(" is not a recording module."));
    }
    // Owned by the loader.
    return {backend, [](RecordingBackend *) {}};
}

std::shared_ptr<RecordingBackend> shared()
{
    static std::shared_ptr<RecordingBackend> loaded;
    if (loaded) {
        return loaded;
    }
    const QStringList candidates = searchPaths();
    for (const QString &candidate : candidates) {
        if (QFileInfo::exists(candidate)) {
            loaded = load(candidate);
            return loaded;
        }
    }
    fail(QStringLiteral("%1 was not found beside the application.").arg(QString::fromLatin1(moduleFileName)));
}

} // namespace kestrik::RecordingBackendLoader
