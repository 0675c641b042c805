#pragma once

#include <QString>

#include <cstdint>
#include <optional>

namespace kestrik {

// How a user or list member is named on screen: the user name, else the e-mail address,
// else "User " and the id. An empty text counts as none: a member whose user name is empty
// is never a blank menu row or chip title.
inline QString userDisplayName(const std::optional<QString> &username, const std::optional<QString> &email,
                               std::int64_t id)
{
    if (username && !username->isEmpty()) {
        return *username;
    }
    if (email && !email->isEmpty()) {
        return *email;
    }
    return QStringLiteral("User ") + QString::number(id);
}

} // namespace kestrik
