#pragma once

#include "auth/AuthProvider.h"
#include "auth/KeychainStore.h"

#include <QMutex>

#include <cstdint>
#include <memory>

namespace kestrik {

// The running application's token source: holds the active account's token in memory,
// reads it from the secret store when an account becomes active, names each account's
// item, moves a token of the earlier single-token layout into the per-account layout, and
// cleans pasted tokens.
//
// The token is replaced on the main thread and read by whatever builds a request, so it
// sits behind a lock.
class PersonalTokenProvider final : public AuthProvider
{
public:
    PersonalTokenProvider(QString applicationId, std::shared_ptr<platform::SecretStore> secrets);

    [[nodiscard]] std::optional<QString> authorizationValue() const override;

    // The token of `userId`'s item, or failing that the legacy item's. A keyring that can't
    // be read throws KeychainReadError rather than reading as no token: the token may be
    // there. Without an account, only a locked item says so; a keyring that can't be
    // reached then reads as no token. May wait for the person to answer the keyring's
    // unlock prompt, so it is called off the main thread; safe on any thread.
    [[nodiscard]] std::optional<QString> readToken(std::optional<std::int64_t> userId) const;

    // Makes `token` the active one (what readToken() found).
    void setActiveToken(std::optional<QString> token);

    // Stores the active token in `userId`'s item and retires the legacy item.
    // Throws PersonalTokenError (keychainFailed); does nothing without a non-empty token.
    void commitActiveToken(std::int64_t userId);

    // Forgets the active token (sign-out, a token the service rejected).
    void clearCached();

    // The item of one account: "kestrik-token-<decimal id>".
    [[nodiscard]] KeychainStore keychain(std::int64_t userId) const;
    // The item of the earlier single-token layout.
    [[nodiscard]] const KeychainStore &legacyKeychain() const noexcept { return m_legacyKeychain; }

    // The personal-token prefix of the service (a build setting).
    static QString personalTokenPrefix();

    // Cleans pasted text: trims, removes zero-width and no-break spaces, drops a leading
    // "Bearer ".
    static QString normalize(const QString &pasted);

private:
    void setCached(std::optional<QString> token);

    const QString m_applicationId;
    const std::shared_ptr<platform::SecretStore> m_secrets;
    const KeychainStore m_legacyKeychain;
    mutable QMutex m_mutex;
    std::optional<QString> m_cached;
};

} // namespace kestrik
