/*
 * Builds a space from its JSON object, where id and name are required and the rest optional.
 */
#include "api/Space.h"

namespace kestrik {

Space Space::fromJson(const json::Json &j)
{
    Space r;
    r.id = json::required<QString>(j, "id");
    r.name = json::required<QString>(j, "name");
    r.statuses = json::optional<std::vector<KSStatus>>(j, "statuses");
    r.archived = json::optional<bool>(j, "archived");
    return r;
}

} // namespace kestrik
