#pragma once

#include "api/HttpSession.h"
#include "features/storage/ExternalStorageProvider.h"
#include "features/storage/StorageEndpoints.h"
#include "support/settings/AppSettings.h"

#include <QString>
#include <QUrl>

#include <memory>

namespace kestrik {

class StorageCredentialStore;

// Puts each file as one new object into an R2 bucket with a single signed PUT, and gives
// back its address under the public base the user configured (the bucket's public
// address or a custom domain). Holds the settings and keys read when it was made.
class CloudflareR2Provider final : public ExternalStorageProvider
{
public:
    // Trims the account id, bucket and public base, and reads and trims both keys now.
    CloudflareR2Provider(const AppSettings &settings, const StorageCredentialStore &credentials,
                         std::shared_ptr<HttpSession> session, StorageEndpoints endpoints = StorageEndpoints::fromBuild());

    [[nodiscard]] QString displayName() const override { return QStringLiteral("Cloudflare R2"); }
    QCoro::Task<QUrl> upload(QUrl fileURL, QString filename) override;
    void validateConfiguration() const override;

    // The public address of the object `key`: the base without one trailing "/", then
    // "/" and the key percent-encoded for a path.
    [[nodiscard]] QUrl publicURL(const QString &key) const;
    // The address the object `key` is put to: the account's host, path "/bucket/key"
    // encoded exactly as it is signed. Throws StorageProviderError when the account id or
    // bucket can't form an address.
    [[nodiscard]] QUrl objectURL(const QString &key) const;

    [[nodiscard]] const QString &accountID() const noexcept { return m_accountID; }
    [[nodiscard]] const QString &bucket() const noexcept { return m_bucket; }
    [[nodiscard]] const QString &publicURLBase() const noexcept { return m_publicURLBase; }
    [[nodiscard]] const QString &accessKeyID() const noexcept { return m_accessKeyID; }
    [[nodiscard]] const QString &secretAccessKey() const noexcept { return m_secretAccessKey; }

private:
    QString m_accountID;
    QString m_bucket;
    QString m_publicURLBase;
    QString m_accessKeyID;
    QString m_secretAccessKey;
    std::shared_ptr<HttpSession> m_session;
    StorageEndpoints m_endpoints;
};

} // namespace kestrik
