#pragma once

#include "api/JsonCoding.h"

#include <QString>

#include <cstdint>
#include <optional>

namespace kestrik {

// An account signed in on this machine. Its token is never here: it lives in the secret
// store under an item named for `id`.
struct StoredAccount
{
    std::int64_t id = 0;
    QString displayName;
    std::optional<QString> email;
    // The profile colour as hexadecimal text.
    std::optional<QString> color;
    std::optional<QString> initials;

    static StoredAccount fromJson(const json::Json &j);
    json::Json toJson() const;

    bool operator==(const StoredAccount &) const = default;
};

} // namespace kestrik
