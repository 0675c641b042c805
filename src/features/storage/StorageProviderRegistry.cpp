#include "features/storage/StorageProviderRegistry.h"

#include "features/storage/StorageProviderError.h"
#include "features/storage/providers/CloudflareR2Provider.h"
#include "features/storage/providers/CloudinaryProvider.h"
#include "support/TextTrimming.h"

namespace kestrik {

namespace {

// Stands in for a selected store whose client this build does not have yet. Files fail
// one by one with a clear reason instead of silently going to the service.
class UnavailableStorageProvider final : public ExternalStorageProvider
{
public:
    explicit UnavailableStorageProvider(QString name)
        : m_name(std::move(name))
    {
    }

    [[nodiscard]] QString displayName() const override { return m_name; }

    QCoro::Task<QUrl> upload(QUrl, QString) override
    {
        validateConfiguration();
        co_return QUrl();
    }

    void validateConfiguration() const override
    {
        throw StorageProviderError::missingConfiguration(m_name + QStringLiteral(" isn't available in this version."));
    }

private:
    QString m_name;
};

} // namespace

std::shared_ptr<ExternalStorageProvider> StorageProviderRegistry::makeProvider(const AppSettings &settings,
                                                                               const StorageServices &services)
{
    Q_ASSERT(services.credentials && services.session);
    switch (settings.storageProvider) {
    case StorageProviderKind::kestrik:
        return nullptr;
    case StorageProviderKind::cloudinary:
        return std::make_shared<CloudinaryProvider>(trimWhitespacesAndNewlines(settings.cloudinaryCloudName),
                                                    trimWhitespacesAndNewlines(settings.cloudinaryUploadPreset),
                                                    services.session, services.endpoints);
    case StorageProviderKind::cloudflareR2:
        return std::make_shared<CloudflareR2Provider>(settings, *services.credentials, services.session,
                                                      services.endpoints);
    case StorageProviderKind::googleDrive:
        return std::make_shared<UnavailableStorageProvider>(QStringLiteral("Google Drive"));
    }
    return nullptr;
}

StorageProviderFactory StorageProviderRegistry::factory(StorageServices services)
{
    return [services = std::move(services)](const AppSettings &settings) { return makeProvider(settings, services); };
}

} // namespace kestrik
