#pragma once

#include "api/CustomField.h"
#include "features/capture/CustomValue.h"
#include "features/capture/fieldrows/ChipFace.h"
#include "features/capture/fieldrows/ChipMenuItem.h"

#include <QString>

#include <cstddef>
#include <map>
#include <set>
#include <vector>

// The chip of a labels field: any set of option ids. Ids that are no longer among the
// field's options stay in the set, and count, until "Clear".
namespace kestrik::LabelsFieldChipModel {

// The ids stored for the field; empty without a value or with a value of another case.
std::set<QString> selectedIDs(const std::map<QString, CustomValue> &values, const QString &fieldID);

// One item per option in the field's order, named by its display name and keyed by its id,
// checked when its id is selected.
std::vector<ChipMenuItem<QString>> menuItems(const CustomField &field, const std::set<QString> &selected);

// The selection after choosing the option `optionID`: taken out when it was in, else put in.
std::set<QString> toggled(std::set<QString> selected, const QString &optionID);

// The field's name, and the number of selected ids once there is one ("Labels: 2");
// never tinted.
ChipFace face(const CustomField &field, const std::set<QString> &selected);

// "2 selected", "0 selected".
QString accessibilityValue(std::size_t selectedCount);

} // namespace kestrik::LabelsFieldChipModel
