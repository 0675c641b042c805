#include "features/capture/attachments/screenrecording/FacecamBackendLoader.h"

#include "features/capture/attachments/screenrecording/CameraOverlayCompositor.h"
#include "features/capture/attachments/screenrecording/RecordingPlatformError.h"
#include "support/PluginModule.h"

namespace kestrik::FacecamBackendLoader {

namespace {

[[noreturn]] void fail(const QString &reason)
{
    throw RecordingPlatformError(QStringLiteral("The facecam component couldn't be loaded: ") + reason);
}

} // namespace

std::shared_ptr<FacecamBackend> load(const QString &path)
{
    QString error;
    QObject *instance = PluginModule::load(path, error);
    if (!instance) {
        fail(error);
    }
    auto *backend = qobject_cast<FacecamBackend *>(instance);
    if (!backend) {
        fail(path + QStringLiteral(" is not a facecam module."));
    }
    // Owned by the loader.
    return {backend, [](FacecamBackend *) {}};
}

std::shared_ptr<FacecamBackend> shared()
{
    static std::shared_ptr<FacecamBackend> loaded;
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

CameraOverlayCompositorFactory compositorFactory(std::function<std::shared_ptr<FacecamBackend>()> backend)
{
    if (!backend) {
        backend = &shared;
    }
    return [backend = std::move(backend)](const FacecamStyle &style) -> std::shared_ptr<FacecamOverlaySource> {
        const std::shared_ptr<FacecamBackend> module = backend();
        CameraOverlayCompositor::Dependencies dependencies;
        dependencies.session = module->makeCaptureSession();
        dependencies.segmenter = module->makePersonSegmenter();
        return CameraOverlayCompositor::make(style, std::move(dependencies));
    };
}

} // namespace kestrik::FacecamBackendLoader
