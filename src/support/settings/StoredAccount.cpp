/*
 * Converts an account record to a JSON object and back, with the same five keys in both
 * directions.
 */
#include "support/settings/StoredAccount.h"

namespace kestrik {

StoredAccount StoredAccount::fromJson(const json::Json &j)
{
    // Filled by position, so the order must match the fields; the last three share one type and
    // could be swapped unnoticed.
    return StoredAccount{
        json::required<std::int64_t>(j, "id"),
        json::required<QString>(j, "displayName"),
        json::optional<QString>(j, "email"),
        json::optional<QString>(j, "color"),
        json::optional<QString>(j, "initials"),
    };
}

json::Json StoredAccount::toJson() const
{
    json::Json j = json::Json::object();
    json::put(j, "id", id);
    json::put(j, "displayName", displayName);
    json::put(j, "email", email);
    json::put(j, "color", color);
    json::put(j, "initials", initials);
    return j;
}

} // namespace kestrik
