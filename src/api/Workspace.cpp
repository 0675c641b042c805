/*
 * Builds a workspace from JSON, with "id" and "name" required, "color" and "avatar" optional.
 */
#include "api/Workspace.h"

namespace kestrik {

Workspace Workspace::fromJson(const json::Json &j)
{
    Workspace w;
    w.id = json::required<QString>(j, "id");
    w.name = json::required<QString>(j, "name");
    w.color = json::optional<QString>(j, "color");
    w.avatar = json::optional<QString>(j, "avatar");
    return w;
}

} // namespace kestrik
