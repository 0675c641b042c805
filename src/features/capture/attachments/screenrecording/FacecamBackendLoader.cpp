/*
 * Loads the facecam module and builds overlay compositors from it. load() takes a given path and
 * shared() the standard module name; both report failure through fail(), which throws
 * RecordingPlatformError. compositorFactory() ties a module to the compositor's dependencies.
 */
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
    return PluginModule::loadAs<FacecamBackend>(path, QStringLiteral("facecam module"), fail);
}

std::shared_ptr<FacecamBackend> shared()
{
    return PluginModule::sharedAs<FacecamBackend>(QString::fromLatin1(moduleFileName), QStringLiteral("facecam module"),
                                          fail);
}

CameraOverlayCompositorFactory compositorFactory(std::function<std::shared_ptr<FacecamBackend>()> backend)
{
    if (!backend) {
        backend = &shared;
    }
    // The backend is asked for when a compositor is made, not when the factory is, so a loading
    // error surfaces from this call. It must return a module or throw, as the result is used
    // unchecked. The sleeper stays null, which selects real time.
    return [backend = std::move(backend)](const FacecamStyle &style) -> std::shared_ptr<FacecamOverlaySource> {
        const std::shared_ptr<FacecamBackend> module = backend();
        CameraOverlayCompositor::Dependencies dependencies;
        dependencies.session = module->makeCaptureSession();
        dependencies.segmenter = module->makePersonSegmenter();
        return CameraOverlayCompositor::make(style, std::move(dependencies));
    };
}

} // namespace kestrik::FacecamBackendLoader
