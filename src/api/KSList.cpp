/*
 * Builds a list from its JSON object; one malformed status inside "statuses" fails the whole list.
 */
#include "api/KSList.h"

namespace kestrik {

KSList KSList::fromJson(const json::Json &j)
{
    KSList r;
    r.id = json::required<QString>(j, "id");
    r.name = json::required<QString>(j, "name");
    r.statuses = json::optional<std::vector<KSStatus>>(j, "statuses");
    r.archived = json::optional<bool>(j, "archived");
    return r;
}

} // namespace kestrik
