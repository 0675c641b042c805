/*
 * Reads a member from a JSON object and derives its display name from three of the fields.
 */
#include "api/Member.h"

#include "api/UserDisplayName.h"

namespace kestrik {

Member Member::fromJson(const json::Json &j)
{
    Member m;
    // The id is the one field read as required.
    m.id = json::required<std::int64_t>(j, "id");
    m.username = json::optional<QString>(j, "username");
    m.email = json::optional<QString>(j, "email");
    m.color = json::optional<QString>(j, "color");
    m.initials = json::optional<QString>(j, "initials");
    m.profilePicture = json::optional<QString>(j, "profilePicture");
    return m;
}

QString Member::displayName() const
{
    return userDisplayName(username, email, id);
}

} // namespace kestrik
