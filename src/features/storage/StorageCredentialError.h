#pragma once

#include "auth/KeychainStore.h"
#include "support/AppError.h"

namespace kestrik {

// A store secret (an R2 key, a Google token) could not be saved. Shows the keyring's
// reason, as the token's failure does, in a sentence about what was being saved.
class StorageCredentialError : public AppError
{
public:
    explicit StorageCredentialError(const KeychainStoreError &underlying)
        : AppError(KeychainStoreError::sentence(QStringLiteral("your storage credentials"), underlying.status()))
        , m_underlying(underlying)
    {
    }

    static StorageCredentialError keychainFailed(const KeychainStoreError &underlying)
    {
        return StorageCredentialError(underlying);
    }

    [[nodiscard]] const KeychainStoreError &underlying() const noexcept { return m_underlying; }

private:
    KeychainStoreError m_underlying;
};

} // namespace kestrik
