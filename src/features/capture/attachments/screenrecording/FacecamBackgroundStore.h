#pragma once

#include <QString>

#include <optional>

namespace kestrik {

// Keeps the pictures chosen as facecam backgrounds: each is copied, byte for byte, into the
// folder "facecam-backgrounds" beside the settings file under a new name, so the recording
// still finds it after the original moves or goes.
namespace FacecamBackgroundStore {

// The folder of the copies.
QString folderPath();

// Copies the file at `sourcePath` to "<folder>/<UUID>.<its extension as written, or png>"
// and gives the copy's path; nothing when the folder cannot be made or the copy fails.
std::optional<QString> importImage(const QString &sourcePath);

} // namespace FacecamBackgroundStore
} // namespace kestrik
