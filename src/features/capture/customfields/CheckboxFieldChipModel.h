#pragma once

#include "api/CustomField.h"
#include "features/capture/CustomValue.h"
#include "features/capture/fieldrows/ChipFace.h"

#include <QString>

#include <map>

// The chip of a checkbox field. Unchecking removes the value: an unchecked box is never
// stored, so "unchecked" and "no value" are one state.
namespace kestrik::CheckboxFieldChipModel {

// Whether the stored value is a checked box; false without a value or with one of another case.
bool isChecked(const std::map<QString, CustomValue> &values, const QString &fieldID);

// The field's name in both states, with a ticked box while checked.
ChipFace face(const CustomField &field, bool checked);

// "Checked" or "Unchecked".
QString accessibilityValue(bool checked);

} // namespace kestrik::CheckboxFieldChipModel
