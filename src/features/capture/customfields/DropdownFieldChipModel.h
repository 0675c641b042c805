#pragma once

#include "api/CustomField.h"
#include "features/capture/CustomValue.h"
#include "features/capture/customfields/CustomFieldOptions.h"
#include "features/capture/fieldrows/ChipFace.h"
#include "features/capture/fieldrows/ChipMenuItem.h"

#include <QString>

#include <map>
#include <optional>
#include <vector>

// The chip of a drop-down field: one option id, or none. Options are known by id; two
// options may share a name.
namespace kestrik::DropdownFieldChipModel {

// The option id stored for the field; none without a value or with a value of another case.
std::optional<QString> storedOptionID(const std::map<QString, CustomValue> &values, const QString &fieldID);

// The first option, in the field's order, whose id is exactly the stored one; null without
// a stored id or when no option has it (an option removed since a template was saved).
const CustomFieldOption *selectedOption(const CustomField &field, const std::optional<QString> &storedID);

// One item per option in the field's order, named by its display name and keyed by its id,
// checked when its id is the stored one.
std::vector<ChipMenuItem<QString>> menuItems(const CustomField &field, const std::optional<QString> &storedID);

// "Clear" is offered whenever an id is stored, one that matches no option included.
inline bool offersClear(const std::optional<QString> &storedID)
{
    return storedID.has_value();
}

// The field's name and the selected option's display name, tinted in the option's colour
// when that is a valid hexadecimal colour; the name alone, inactive and untinted, without
// a selected option.
ChipFace face(const CustomField &field, const std::optional<QString> &storedID);

// The selected option's display name, else "Not set".
QString accessibilityValue(const CustomField &field, const std::optional<QString> &storedID);

} // namespace kestrik::DropdownFieldChipModel
