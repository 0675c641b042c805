#include "features/capture/attachments/screenrecording/RecordingBackendLoader.h"

#include "features/capture/attachments/screenrecording/RecordingPlatformError.h"
#include "support/PluginModule.h"

namespace kestrik::RecordingBackendLoader {

namespace {

[[noreturn]] void fail(const QString &reason)
{
    throw RecordingPlatformError(QStringLiteral("The screen recording component couldn't be loaded: ") + reason);
}

} // namespace

QStringList searchPaths()
{
    return PluginModule::searchPaths(QString::fromLatin1(moduleFileName));
}

std::shared_ptr<RecordingBackend> load(const QString &path)
{
    QString error;
    QObject *instance = PluginModule::load(path, error);
    if (!instance) {
        fail(error);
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
    const QString path = PluginModule::find(QString::fromLatin1(moduleFileName));
    if (path.isEmpty()) {
        fail(QStringLiteral("%1 was not found beside the application.").arg(QString::fromLatin1(moduleFileName)));
    }
    loaded = load(path);
    return loaded;
}

} // namespace kestrik::RecordingBackendLoader
