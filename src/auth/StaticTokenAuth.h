#pragma once

#include "auth/AuthProvider.h"

namespace kestrik {

// One fixed token: sign-in checks a pasted token with it before anything is stored.
class StaticTokenAuth final : public AuthProvider
{
public:
    explicit StaticTokenAuth(QString token)
        : m_token(std::move(token))
    {
    }

    [[nodiscard]] std::optional<QString> authorizationValue() const override { return m_token; }
    [[nodiscard]] const QString &token() const noexcept { return m_token; }

private:
    const QString m_token;
};

} // namespace kestrik
