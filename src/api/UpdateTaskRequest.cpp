/*
 * Builds the request body by handing each optional member to json::put under its key.
 */
#include "api/UpdateTaskRequest.h"

namespace kestrik {

json::Json UpdateTaskRequest::toJson() const
{
    json::Json j = json::Json::object();
    json::put(j, "status", status);
    json::put(j, "due_date", dueDate);
    json::put(j, "due_date_time", dueDateTime);
    return j;
}

} // namespace kestrik
