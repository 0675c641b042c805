/*
 * Converts a remembered list to a JSON object and back, under the same four keys both ways.
 */
#include "support/settings/SavedLocation.h"

namespace kestrik {

SavedLocation SavedLocation::fromJson(const json::Json &j)
{
    // Values are matched to fields by position, and all four are strings: two swapped lines would
    // still compile.
    return SavedLocation{
        json::required<QString>(j, "workspaceID"),
        json::required<QString>(j, "listID"),
        json::required<QString>(j, "listName"),
        json::required<QString>(j, "pathDescription"),
    };
}

json::Json SavedLocation::toJson() const
{
    json::Json j = json::Json::object();
    json::put(j, "workspaceID", workspaceID);
    json::put(j, "listID", listID);
    json::put(j, "listName", listName);
    json::put(j, "pathDescription", pathDescription);
    return j;
}

} // namespace kestrik
