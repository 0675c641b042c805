#pragma once

#include "api/CustomField.h"

#include <QString>

#include <vector>

namespace kestrik {

using CustomFieldOption = CustomField::TypeConfig::Option;

// The options of a drop-down or labels field in the service's order; none when the field
// has no type configuration or no option list.
const std::vector<CustomFieldOption> &customFieldOptions(const CustomField &field);

// What an option is called: its name when it has one (an empty name too), else its label,
// else nothing.
QString optionDisplayName(const CustomFieldOption &option);

} // namespace kestrik
