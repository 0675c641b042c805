/*
 * Converts a quick link to a JSON object and back; fromJson fills the struct by position, so its
 * reads must follow the field order.
 */
#include "support/settings/Bookmark.h"

namespace kestrik {

Bookmark Bookmark::fromJson(const json::Json &j)
{
    return Bookmark{
        json::required<QUuid>(j, "id"),
        json::required<QString>(j, "name"),
        json::required<QString>(j, "urlString"),
    };
}

json::Json Bookmark::toJson() const
{
    json::Json j = json::Json::object();
    json::put(j, "id", id);
    json::put(j, "name", name);
    json::put(j, "urlString", urlString);
    return j;
}

} // namespace kestrik
