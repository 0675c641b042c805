/*
 * Decodes a folder from JSON, requiring its id and name; its lists and archived flag are optional.
 */
#include "api/Folder.h"

namespace kestrik {

Folder Folder::fromJson(const json::Json &j)
{
    Folder f;
    f.id = json::required<QString>(j, "id");
    f.name = json::required<QString>(j, "name");
    f.lists = json::optional<std::vector<KSList>>(j, "lists");
    f.archived = json::optional<bool>(j, "archived");
    return f;
}

} // namespace kestrik
