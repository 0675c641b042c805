#pragma once

#include "api/HttpSession.h"
#include "features/storage/ExternalStorageProvider.h"
#include "features/storage/GoogleDriveAuthManager.h"
#include "features/storage/StorageCredentialStore.h"
#include "features/storage/StorageEndpoints.h"
#include "support/settings/AppSettings.h"

#include <functional>
#include <memory>

namespace kestrik {

// Builds a new external store from the settings at each call; nothing is cached.
using StorageProviderFactory = std::function<std::shared_ptr<ExternalStorageProvider>(const AppSettings &)>;

// What the stores reach beyond the settings record: the secrets, the session every store
// request goes through (so the desktop's proxy applies), the stores' addresses and the
// Google sign-in the Drive store takes its tokens from. Made once by the application state.
struct StorageServices
{
    std::shared_ptr<StorageCredentialStore> credentials;
    std::shared_ptr<HttpSession> session;
    StorageEndpoints endpoints = StorageEndpoints::fromBuild();
    std::shared_ptr<GoogleDriveAuthManager> googleAuth;

    // The services over these secrets and this session, with a Google sign-in of their own
    // that uses the same.
    static StorageServices make(std::shared_ptr<StorageCredentialStore> credentials,
                                std::shared_ptr<HttpSession> session,
                                StorageEndpoints endpoints = StorageEndpoints::fromBuild(),
                                GoogleOAuthClient client = GoogleOAuthClient::fromBuild());
};

namespace StorageProviderRegistry {

// The store `settings.storageProvider` selects, with its settings trimmed (the settings
// keep them as typed); null when the service keeps the attachments itself. The store's
// configuration is not checked here: a misconfigured store fails file by file when it
// uploads. R2 keys are read now, so a store sees the keys of the moment it was made.
std::shared_ptr<ExternalStorageProvider> makeProvider(const AppSettings &settings, const StorageServices &services);

// makeProvider bound to `services`.
StorageProviderFactory factory(StorageServices services);

} // namespace StorageProviderRegistry
} // namespace kestrik
