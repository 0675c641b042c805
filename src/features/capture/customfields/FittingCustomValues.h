#pragma once

#include "api/CustomField.h"
#include "features/capture/CustomValue.h"

#include <QString>

#include <map>
#include <vector>

namespace kestrik {

// The entries of `values` that a list with the custom fields `fields` takes, as its chips
// read them: the field is one of `fields`, the value is of the case the field's chip edits
// (text and number alike for a typed field), and a chosen option is among the field's
// options. A labels value keeps the chosen ids that still name an option and goes when none
// does. Values kept from a template or another list otherwise reach the service although
// the composer shows them as unset, or not at all.
std::map<QString, CustomValue> fittingCustomValues(const std::map<QString, CustomValue> &values,
                                                   const std::vector<CustomField> &fields);

} // namespace kestrik
