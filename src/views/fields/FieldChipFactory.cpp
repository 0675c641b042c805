/*
 * Picks the chip for one item by looking for a custom field first and a built-in field second, and
 * passes each kind only the state it works with.
 */
#include "views/fields/FieldChipFactory.h"

#include "views/customfields/CustomFieldChip.h"
#include "views/fields/AssigneeChip.h"
#include "views/fields/DueDateChip.h"
#include "views/fields/PriorityChip.h"
#include "views/fields/StatusChip.h"
#include "views/fields/TagsChip.h"

namespace kestrik::views {

QWidget *makeFieldChip(const FieldChipEnvironment &environment, const ComposerFieldItem &item, QWidget *parent)
{
    AppState &app = *environment.app;
    ListContext *context = environment.context.data();
    if (const CustomField *field = item.customField()) {
        return makeCustomFieldChip(app, *field, environment.clock, parent);
    }
    // Dereferenced without a test, so an item that carries no custom field must carry a built-in
    // one.
    switch (*item.defaultField()) {
    case DefaultField::status: return context != nullptr ? new StatusChip(app, *context, parent) : nullptr;
    case DefaultField::assignee: return context != nullptr ? new AssigneeChip(app, *context, parent) : nullptr;
    case DefaultField::dueDate: return new DueDateChip(app, environment.clock, parent);
    case DefaultField::priority: return new PriorityChip(app, parent);
    case DefaultField::tags: return context != nullptr ? new TagsChip(app, *context, parent) : nullptr;
    }
    // Reached only by a value outside the cases above; the row and the popover skip a null chip.
    return nullptr;
}

} // namespace kestrik::views
