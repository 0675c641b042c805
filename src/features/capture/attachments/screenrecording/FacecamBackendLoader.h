#pragma once

#include "features/capture/attachments/screenrecording/FacecamBackend.h"
#include "features/capture/attachments/screenrecording/FacecamOverlaySource.h"

#include <QString>

#include <functional>
#include <memory>

namespace kestrik {

// Loads the facecam module, which holds the camera and the person model, when the facecam
// is first switched on, so that starting the app loads neither. The module lies where the
// recording module does.
namespace FacecamBackendLoader {

inline constexpr const char *moduleFileName = "kestrikbar-facecam.so";

// The process's backend, loaded once. Throws RecordingPlatformError when the module cannot
// be loaded. Main thread.
std::shared_ptr<FacecamBackend> shared();

// The backend of the module at `path`; it stays loaded for the life of the process. Throws
// RecordingPlatformError.
std::shared_ptr<FacecamBackend> load(const QString &path);

// Makes a recording's facecam over `backend` (the shared one when empty): a new camera
// session and a segmenter of the person model for each facecam. Throws
// RecordingPlatformError when the backend cannot be had.
CameraOverlayCompositorFactory compositorFactory(std::function<std::shared_ptr<FacecamBackend>()> backend = {});

} // namespace FacecamBackendLoader
} // namespace kestrik
