#pragma once

#include "features/capture/CustomValue.h"

#include <QString>

#include <map>
#include <optional>

namespace kestrik {

// The five ways a custom field's chip edits its value.
enum class CustomFieldEditor {
    dropdown, // one option of a list
    labels,   // any set of options
    checkbox, // a flag flipped with one click
    date,     // a calendar day in a popover
    text,     // typed text in a popover: text, short text, number, url, e-mail, phone
};

// The editor of a field of type `type`: "drop_down", "labels", "checkbox" and "date" have
// their own, compared exactly (letter case counts); every other type is edited as text.
CustomFieldEditor customFieldEditor(const QString &type);

// The value stored for `fieldID` when it is of the case `Case`; null when there is none or
// it is of another case (a text left under a field that is now a drop-down), which a chip
// then shows as unset. Reading never converts a value.
template<class Case>
const Case *storedCustomValue(const std::map<QString, CustomValue> &values, const QString &fieldID)
{
    const auto found = values.find(fieldID);
    return found != values.end() ? std::get_if<Case>(&found->second.value) : nullptr;
}

// A custom field's chip caption: the field's name alone, or the name, a colon, a blank and
// the value as it is ("Area: Kitchen").
QString customFieldCaption(const QString &fieldName, const std::optional<QString> &value);

} // namespace kestrik
