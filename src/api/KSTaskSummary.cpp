/*
 * Builds a task from its JSON object and works out the address that opens it. Nested records are
 * read by their own fromJson(), so one malformed status, list or assignee fails the whole task.
 */
#include "api/KSTaskSummary.h"

#include "support/WebAddress.h"

namespace kestrik {

KSTaskSummary::ListRef KSTaskSummary::ListRef::fromJson(const json::Json &j)
{
    ListRef l;
    l.id = json::required<QString>(j, "id");
    l.name = json::optional<QString>(j, "name");
    return l;
}

KSTaskSummary KSTaskSummary::fromJson(const json::Json &j)
{
    KSTaskSummary t;
    t.id = json::required<QString>(j, "id");
    t.name = json::required<QString>(j, "name");
    t.status = json::optional<KSStatus>(j, "status");
    t.dueDate = json::optional<QString>(j, "due_date");
    t.url = json::optional<QString>(j, "url");
    t.list = json::optional<ListRef>(j, "list");
    t.assignees = json::optional<std::vector<KSUser>>(j, "assignees");
    t.parentTaskID = json::optional<QString>(j, "parent");
    t.customTaskID = json::optional<QString>(j, "custom_id");
    return t;
}

QString KSTaskSummary::browserURL() const
{
    if (url) {
        return *url;
    }
    // Built from id, not customTaskID, because id is the one a record cannot lack.
    return WebAddress::join(WebAddress::webApp(), {QStringLiteral("t"), id}).toString(QUrl::FullyEncoded);
}

} // namespace kestrik
