/*
 * Reads a creation reply: a missing id or name fails the whole read, while url and custom_id may
 * be absent.
 */
#include "api/CreatedTask.h"

namespace kestrik {

CreatedTask CreatedTask::fromJson(const json::Json &j)
{
    CreatedTask t;
    t.id = json::required<QString>(j, "id");
    t.name = json::required<QString>(j, "name");
    t.url = json::optional<QString>(j, "url");
    t.customTaskID = json::optional<QString>(j, "custom_id");
    return t;
}

} // namespace kestrik
