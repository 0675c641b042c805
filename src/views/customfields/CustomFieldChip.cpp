/*
 * Creates the chip widget for a custom field, chosen by the editor that customFieldEditor names
 * for its type; only the date chip is also given the clock.
 */
#include "views/customfields/CustomFieldChip.h"

#include "features/capture/customfields/CustomFieldEditor.h"
#include "views/customfields/CheckboxFieldChip.h"
#include "views/customfields/DateFieldChip.h"
#include "views/customfields/DropdownFieldChip.h"
#include "views/customfields/LabelsFieldChip.h"
#include "views/customfields/TextFieldChip.h"

namespace kestrik::views {

QWidget *makeCustomFieldChip(AppState &app, const CustomField &field, const WallClock &clock, QWidget *parent)
{
    // Without a default case, a compiler that warns about unhandled enum values will point here
    // when an editor is added.
    switch (customFieldEditor(field.type)) {
    case CustomFieldEditor::dropdown: return new DropdownFieldChip(app, field, parent);
    case CustomFieldEditor::labels: return new LabelsFieldChip(app, field, parent);
    case CustomFieldEditor::checkbox: return new CheckboxFieldChip(app, field, parent);
    case CustomFieldEditor::date: return new DateFieldChip(app, field, clock, parent);
    case CustomFieldEditor::text: return new TextFieldChip(app, field, parent);
    }
    return nullptr;
}

} // namespace kestrik::views
