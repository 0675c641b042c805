/*
 * Builds a status from its JSON object, where only the name must be present.
 */
#include "api/KSStatus.h"

namespace kestrik {

KSStatus KSStatus::fromJson(const json::Json &j)
{
    KSStatus s;
    s.status = json::required<QString>(j, "status");
    s.color = json::optional<QString>(j, "color");
    s.type = json::optional<QString>(j, "type");
    return s;
}

} // namespace kestrik
