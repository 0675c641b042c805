#pragma once

#include "auth/KeychainStore.h"
#include "support/AppError.h"

namespace kestrik {

// A store secret could not be saved. Shows the secret store's own text.
class StorageCredentialError : public AppError
{
public:
    explicit StorageCredentialError(const KeychainStoreError &underlying)
        : AppError(underlying.errorDescription())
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
