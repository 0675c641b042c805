#pragma once

#include "features/capture/ListEntry.h"
#include "features/templates/TaskTemplate.h"
#include "support/settings/AppSettings.h"

#include <QString>
#include <QUuid>

#include <optional>

// What the templates tab and its sheets do to the stored templates.
namespace kestrik::TemplateEditing {

// A template row's second line: the pinned list's path, else the task name when it has
// one, else nothing.
std::optional<QString> rowSubtitle(const TaskTemplate &taskTemplate);

// Whether a typed template name can be saved: it holds more than spaces and tabs.
bool isUsableName(const QString &name);

// Deletes every template with `id`. The screenshot hot key's choice of it is cleared; the
// recording hot key's is left as it is, and a recording attached with it then applies no
// template, as none has that id any more.
void removeTemplate(AppSettings &settings, const QUuid &id);

// Replaces the first template with the edited copy's id by the copy. False, and nothing
// changed, when no template has that id any more (deleted while it was being edited).
bool replaceTemplate(AppSettings &settings, const TaskTemplate &edited);

// Pins `entry`'s list to the template, its path for display; or takes the pin away.
void pinList(TaskTemplate &taskTemplate, const ListEntry &entry);
void unpinList(TaskTemplate &taskTemplate);

// Whether the template holds values that only mean something in one list: a status, tags
// or custom values.
bool holdsListValues(const TaskTemplate &taskTemplate);

// Pins `entry`'s list to `edited`, a copy of `original` being edited. The status, tags and
// custom values belong to the list they were chosen in: a pin moved from `original`'s list
// to another drops them, and one moved back brings them back. A template pinned to no list
// keeps them.
void repinList(TaskTemplate &edited, const TaskTemplate &original, const ListEntry &entry);

} // namespace kestrik::TemplateEditing
