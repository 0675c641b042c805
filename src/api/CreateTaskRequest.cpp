/*
 * Maps each member to its service key by hand, so a new member reaches the body only once it has
 * its own json::put line.
 */
#include "api/CreateTaskRequest.h"

namespace kestrik {

json::Json CreateTaskRequest::CustomFieldValue::toJson() const
{
    json::Json j = json::Json::object();
    json::put(j, "id", id);
    // The value is a JSONValue rather than an optional, which is why null is kept here while
    // absent task members are left out.
    json::put(j, "value", value);
    return j;
}

json::Json CreateTaskRequest::toJson() const
{
    json::Json j = json::Json::object();
    json::put(j, "name", name);
    json::put(j, "markdown_description", markdownDescription);
    json::put(j, "assignees", assignees);
    json::put(j, "tags", tags);
    json::put(j, "status", status);
    json::put(j, "priority", priority);
    json::put(j, "due_date", dueDate);
    json::put(j, "due_date_time", dueDateTime);
    json::put(j, "notify_all", notifyAll);
    json::put(j, "custom_fields", customFields);
    return j;
}

} // namespace kestrik
