/*
 * Changes templates in the settings and in copies being edited, keeping no state of its own.
 * Removal and replacement look a template up by id in the settings they are given. The pinning
 * functions touch only the template passed in, so an edited copy reaches the settings through
 * replaceTemplate().
 */
#include "features/templates/TemplateEditing.h"

#include "support/TextTrimming.h"

#include <algorithm>

namespace kestrik::TemplateEditing {

std::optional<QString> rowSubtitle(const TaskTemplate &taskTemplate)
{
    if (taskTemplate.listPath) {
        return taskTemplate.listPath;
    }
    if (!taskTemplate.taskName.isEmpty()) {
        return taskTemplate.taskName;
    }
    return std::nullopt;
}

bool isUsableName(const QString &name)
{
    return !trimWhitespaces(name).isEmpty();
}

void removeTemplate(AppSettings &settings, const QUuid &id)
{
    std::erase_if(settings.templates, [&](const TaskTemplate &t) { return t.id == id; });
    if (settings.screenshotTemplateID == id) {
        settings.screenshotTemplateID.reset();
    }
}

bool replaceTemplate(AppSettings &settings, const TaskTemplate &edited)
{
    const auto found = std::find_if(settings.templates.begin(), settings.templates.end(),
                                    [&](const TaskTemplate &t) { return t.id == edited.id; });
    if (found == settings.templates.end()) {
        return false;
    }
    *found = edited;
    return true;
}

void pinList(TaskTemplate &taskTemplate, const ListEntry &entry)
{
    taskTemplate.listID = entry.list.id;
    taskTemplate.listPath = entry.displayPath();
}

void unpinList(TaskTemplate &taskTemplate)
{
    taskTemplate.listID.reset();
    taskTemplate.listPath.reset();
}

bool holdsListValues(const TaskTemplate &taskTemplate)
{
    return taskTemplate.status.has_value() || !taskTemplate.tags.empty() || !taskTemplate.custom.empty();
}

void repinList(TaskTemplate &edited, const TaskTemplate &original, const ListEntry &entry)
{
    pinList(edited, entry);
    // Compared with `original`, not with the pin `edited` had a moment ago: from list "1", picking
    // "2" empties the three values and picking "1" again restores them. They are copied from
    // `original`, so changes made to them in `edited` before this call are not kept.
    const bool moved = original.listID && *original.listID != entry.list.id;
    edited.status = moved ? std::nullopt : original.status;
    edited.tags = moved ? std::set<QString>() : original.tags;
    edited.custom = moved ? std::map<QString, CustomValue>() : original.custom;
}

} // namespace kestrik::TemplateEditing
