#pragma once

#include "auth/KeychainStore.h"
#include "platform/SecretStore.h"
#include "support/PointInTime.h"

#include <QString>

#include <memory>
#include <optional>

namespace kestrik {

// The secrets of the external stores, one secret-store item each under the application's
// service name: the R2 key pair and the Google tokens with the access token's expiry.
// Keeps nothing in memory; the items are the state. Operations are synchronous and may
// be called from any thread.
class StorageCredentialStore
{
public:
    struct R2Keys
    {
        QString accessKeyID;
        QString secretAccessKey;
        bool operator==(const R2Keys &) const = default;
    };

    StorageCredentialStore(const QString &service, std::shared_ptr<platform::SecretStore> backend);

    const KeychainStore accessKeyStore;               // "cloudflare-r2-access-key"
    const KeychainStore secretKeyStore;               // "cloudflare-r2-secret-key"
    const KeychainStore googleAccessTokenStore;       // "google-drive-access-token"
    const KeychainStore googleRefreshTokenStore;      // "google-drive-refresh-token"
    const KeychainStore googleAccessTokenExpiryStore; // "google-drive-access-token-expiry"

    // Saves both R2 keys, trimmed. When either is blank nothing is written and the saved
    // pair stays. Throws StorageCredentialError; after a failed first write the second is
    // not tried.
    void setR2Credentials(const QString &accessKeyID, const QString &secretAccessKey) const;

    // Saves the access token as given, the refresh token only when one is given and not
    // empty (else the saved one stays), then the expiry. Stops at the first failing write
    // with StorageCredentialError.
    void setGoogleTokens(const QString &accessToken, const std::optional<QString> &refreshToken,
                         PointInTime expiresAt) const;

    // Saves a refreshed access token, then its expiry; the refresh token stays as it is.
    // Stops at the first failing write with StorageCredentialError.
    void setRefreshedGoogleAccessToken(const QString &accessToken, PointInTime expiresAt) const;

    // The saved R2 keys, an absent one as empty text. A keyring that can't be read throws
    // KeychainReadError rather than reading as no keys; the second key is not asked for
    // when the first fails, so a locked keyring asks to be unlocked once.
    [[nodiscard]] R2Keys readR2Credentials() const;

    // Whether Google tokens are saved: a refresh token, else an access token. Throws
    // KeychainReadError as readR2Credentials() does.
    [[nodiscard]] bool hasGoogleTokens() const;

    // The saved expiry; none when it is missing or its whole text is not a number.
    [[nodiscard]] std::optional<PointInTime> readGoogleAccessTokenExpiry() const;

    // Removes the three Google items; the R2 keys stay.
    void clearGoogleTokens() const;

    // Seconds since 1970 as the shortest decimal text that reads back exactly, without
    // exponent; a whole number keeps ".0" ("1700000000.0", "1700000000.25").
    static QString expiryText(double secondsSince1970);
};

} // namespace kestrik
