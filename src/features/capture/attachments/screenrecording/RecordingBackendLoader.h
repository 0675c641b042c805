#pragma once

#include "features/capture/attachments/screenrecording/RecordingBackend.h"

#include <QString>
#include <QStringList>

#include <memory>

namespace kestrik {

// Loads the recording module, which holds the media libraries' side of recording, when a
// recording first needs it, so that starting the app never loads those libraries. The
// module lies beside the executable (a build) or in ../lib/kestrikbar (an installation).
namespace RecordingBackendLoader {

// The module's file name.
inline constexpr const char *moduleFileName = "kestrikbar-recording.so";

// The process's backend, loaded once. Throws RecordingPlatformError when no module can be
// loaded. Main thread.
std::shared_ptr<RecordingBackend> shared();

// The backend of the module at `path`. The module stays loaded for the life of the process.
// Throws RecordingPlatformError.
std::shared_ptr<RecordingBackend> load(const QString &path);

// Where shared() looks, in order.
QStringList searchPaths();

} // namespace RecordingBackendLoader
} // namespace kestrik
