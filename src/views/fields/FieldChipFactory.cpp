#include "views/fields/FieldChipFactory.h"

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
        // Custom values are edited by their own chips, which are not part of the row yet:
        // the field is named, and the chip takes no input.
        auto *chip = new FieldChip(parent);
        chip->setFace(ChipFace{QString(), field->name, std::nullopt, false});
        chip->setAccessibility(field->name, QString());
        chip->setEnabled(false);
        return chip;
    }
    switch (*item.defaultField()) {
    case DefaultField::status: return context != nullptr ? new StatusChip(app, *context, parent) : nullptr;
    case DefaultField::assignee: return context != nullptr ? new AssigneeChip(app, *context, parent) : nullptr;
    case DefaultField::dueDate: return new DueDateChip(app, environment.clock, parent);
    case DefaultField::priority: return new PriorityChip(app, parent);
    case DefaultField::tags: return context != nullptr ? new TagsChip(app, *context, parent) : nullptr;
    }
    return nullptr;
}

} // namespace kestrik::views
