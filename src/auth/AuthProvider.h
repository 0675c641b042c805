#pragma once

#include <QString>

#include <optional>

namespace kestrik {

// Source of the "Authorization" value of each request. Asked once per request built, on
// whatever thread builds it.
class AuthProvider
{
public:
    virtual ~AuthProvider() = default;
    // The complete header value, used verbatim; nothing when no token is available.
    [[nodiscard]] virtual std::optional<QString> authorizationValue() const = 0;
};

} // namespace kestrik
