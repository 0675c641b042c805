/*
 * Converts a template to a JSON object and back. Both directions spell out the same ten keys by
 * hand, so a field added to one method must be added to the other or it is lost on a round trip.
 */
#include "features/templates/TaskTemplate.h"

namespace kestrik {

TaskTemplate TaskTemplate::fromJson(const json::Json &j)
{
    TaskTemplate t;
    // `t` already has a random id from its member initializer. Reading the same object without an
    // id twice therefore gives two templates that do not compare equal.
    if (auto id = json::optional<QUuid>(j, "id")) {
        t.id = *id;
    }
    t.name = json::optional<QString>(j, "name").value_or(QStringLiteral("Template"));
    t.listID = json::optional<QString>(j, "listID");
    t.listPath = json::optional<QString>(j, "listPath");
    t.taskName = json::optional<QString>(j, "taskName").value_or(QString());
    t.descriptionMarkdown = json::optional<QString>(j, "descriptionMarkdown").value_or(QString());
    t.status = json::optional<QString>(j, "status");
    t.priority = json::optional<std::int64_t>(j, "priority");
    t.tags = json::optional<std::set<QString>>(j, "tags").value_or(std::set<QString>());
    t.custom = json::optional<std::map<QString, CustomValue>>(j, "custom").value_or(std::map<QString, CustomValue>());
    return t;
}

json::Json TaskTemplate::toJson() const
{
    json::Json j = json::Json::object();
    json::put(j, "id", id);
    json::put(j, "name", name);
    json::put(j, "listID", listID);
    json::put(j, "listPath", listPath);
    json::put(j, "taskName", taskName);
    json::put(j, "descriptionMarkdown", descriptionMarkdown);
    json::put(j, "status", status);
    json::put(j, "priority", priority);
    json::put(j, "tags", tags);
    json::put(j, "custom", custom);
    return j;
}

} // namespace kestrik
