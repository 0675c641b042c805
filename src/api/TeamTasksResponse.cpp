/*
 * Builds one page from a reply's JSON object, with "tasks" required and "last_page" optional.
 */
#include "api/TeamTasksResponse.h"

namespace kestrik {

TeamTasksResponse TeamTasksResponse::fromJson(const json::Json &j)
{
    TeamTasksResponse r;
    r.tasks = json::required<std::vector<KSTaskSummary>>(j, "tasks");
    r.lastPage = json::optional<bool>(j, "last_page");
    return r;
}

} // namespace kestrik
