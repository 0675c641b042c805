#pragma once

#include "features/capture/attachments/ExternalStorageProvider.h"
#include "support/settings/AppSettings.h"

#include <functional>
#include <memory>

namespace kestrik {

// Builds a new external store from the settings at each call; nothing is cached.
using StorageProviderFactory = std::function<std::shared_ptr<ExternalStorageProvider>(const AppSettings &)>;

namespace StorageProviderRegistry {

// The store `settings.storageProvider` selects; null when the service keeps the
// attachments itself. The store's configuration is not checked here: a misconfigured
// store fails file by file when it uploads.
std::shared_ptr<ExternalStorageProvider> makeProvider(const AppSettings &settings);

} // namespace StorageProviderRegistry
} // namespace kestrik
