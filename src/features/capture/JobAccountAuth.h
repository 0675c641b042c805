#pragma once

#include "auth/AuthProvider.h"

#include <QString>

#include <atomic>
#include <cstdint>
#include <optional>

namespace kestrik {

// The token of the account a submission job was started for. A job keeps it for its whole
// run, so switching the active account meanwhile changes nothing for the job; signing
// that account out revokes it, and the job's next request fails as not signed in.
class JobAccountAuth final : public AuthProvider
{
public:
    JobAccountAuth(std::optional<std::int64_t> accountID, std::optional<QString> authorization)
        : m_accountID(accountID)
        , m_authorization(std::move(authorization))
    {
    }

    [[nodiscard]] std::optional<QString> authorizationValue() const override
    {
        if (m_revoked.load()) {
            return std::nullopt;
        }
        return m_authorization;
    }

    [[nodiscard]] std::optional<std::int64_t> accountID() const noexcept { return m_accountID; }

    void revoke() { m_revoked.store(true); }
    [[nodiscard]] bool isRevoked() const { return m_revoked.load(); }

private:
    const std::optional<std::int64_t> m_accountID;
    const std::optional<QString> m_authorization;
    std::atomic<bool> m_revoked{false};
};

} // namespace kestrik
