/*
 * Wires the external stores to their shared services and picks one from the settings. make()
 * builds a Google sign-in over the same credentials and session as the bundle it returns.
 * factory() captures such a bundle, and each call of its result runs makeProvider() with the
 * settings passed then, so a changed choice takes effect at the next call.
 */
#include "features/storage/StorageProviderRegistry.h"

#include "features/storage/providers/CloudflareR2Provider.h"
#include "features/storage/providers/CloudinaryProvider.h"
#include "features/storage/providers/GoogleDriveProvider.h"
#include "support/TextTrimming.h"

namespace kestrik {

StorageServices StorageServices::make(std::shared_ptr<StorageCredentialStore> credentials,
                                      std::shared_ptr<HttpSession> session, StorageEndpoints endpoints,
                                      GoogleOAuthClient client)
{
    GoogleDriveAuthManager::Dependencies google;
    // These three are copied, not moved, because the returned bundle needs them too; client has no
    // further use here and is moved.
    google.credentials = credentials;
    google.session = session;
    google.endpoints = endpoints;
    google.client = std::move(client);
    auto googleAuth = std::make_shared<GoogleDriveAuthManager>(std::move(google));
    return {std::move(credentials), std::move(session), std::move(endpoints), std::move(googleAuth)};
}

std::shared_ptr<ExternalStorageProvider> StorageProviderRegistry::makeProvider(const AppSettings &settings,
                                                                               const StorageServices &services)
{
    Q_ASSERT(services.credentials && services.session && services.googleAuth);
    switch (settings.storageProvider) {
    case StorageProviderKind::kestrik:
        return nullptr;
    case StorageProviderKind::cloudinary:
        return std::make_shared<CloudinaryProvider>(trimWhitespacesAndNewlines(settings.cloudinaryCloudName),
                                                    trimWhitespacesAndNewlines(settings.cloudinaryUploadPreset),
                                                    services.session, services.endpoints);
    case StorageProviderKind::cloudflareR2:
        // Gets the settings whole, since its constructor trims what it needs and reads both keys
        // from the credentials right there.
        return std::make_shared<CloudflareR2Provider>(settings, *services.credentials, services.session,
                                                      services.endpoints);
    case StorageProviderKind::googleDrive:
        return std::make_shared<GoogleDriveProvider>(trimWhitespacesAndNewlines(settings.googleDriveFolderID),
                                                     services.googleAuth, services.session, services.endpoints);
    }
    // Reached only by a value that none of the cases names; callers see the same null as for
    // kestrik.
    return nullptr;
}

StorageProviderFactory StorageProviderRegistry::factory(StorageServices services)
{
    // The lambda owns its services, so the shared objects live at least as long as the factory.
    return [services = std::move(services)](const AppSettings &settings) { return makeProvider(settings, services); };
}

} // namespace kestrik
