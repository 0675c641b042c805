/*
 * Builds a user from its JSON object and picks the name to show from username, email and id.
 */
#include "api/KSUser.h"

#include "api/UserDisplayName.h"

namespace kestrik {

KSUser KSUser::fromJson(const json::Json &j)
{
    KSUser u;
    // Must be a JSON number: the text "42" fails the record.
    u.id = json::required<std::int64_t>(j, "id");
    u.username = json::optional<QString>(j, "username");
    u.email = json::optional<QString>(j, "email");
    u.color = json::optional<QString>(j, "color");
    // The only camel-case key of the service's records.
    u.profilePicture = json::optional<QString>(j, "profilePicture");
    u.initials = json::optional<QString>(j, "initials");
    return u;
}

QString KSUser::displayName() const
{
    return userDisplayName(username, email, id);
}

} // namespace kestrik
