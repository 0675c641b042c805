#pragma once

#include <QString>

#include <cstdint>
#include <optional>

namespace kestrik {

// How a user or list member is named on screen: the user name (even when empty), else
// the e-mail address, else "User " and the id.
inline QString userDisplayName(const std::optional<QString> &username, const std::optional<QString> &email,
                               std::int64_t id)
{
    if (username) {
        return *username;
    }
    if (email) {
        return *email;
    }
    return QStringLiteral("User ") + QString::number(id);
}

} // namespace kestrik
