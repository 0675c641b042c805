#pragma once

#include "api/CustomField.h"
#include "features/capture/CustomValue.h"
#include "features/capture/fieldrows/ChipFace.h"

#include <QString>

#include <map>

// The chip of a field edited as typed text: text, short text, number, url, e-mail and
// phone. The text is stored exactly as typed; only the value sent to the service is
// trimmed (and, for a number, read as one).
namespace kestrik::TextFieldChipModel {

// The stored text of a text or number value, whatever the field's type; empty without a
// value or with a value of another case.
QString storedText(const std::map<QString, CustomValue> &values, const QString &fieldID);

// The chip's symbol and the field's placeholder by type: "number" "0", "url" "https://…",
// "email" a sample address, "phone" "+1 555 000 0000", anything else "Value".
QString icon(const QString &type);
QString placeholder(const QString &type);

// The field's name, and the stored text as it is once there is any ("Contact: Robin");
// never tinted.
ChipFace face(const CustomField &field, const QString &stored);

// The stored text, else "Not set".
QString accessibilityValue(const QString &stored);

// Whether the popover warns "Enter a number": only for a number field, only once something
// is typed, and only while the typed text, without surrounding white space, is not read
// whole as a number ("1,5" is not, in any locale). The warning does not stop a commit.
bool showsNumberWarning(const QString &type, const QString &editingText);

// What committing `editingText` stores: a number for a number field, else text, as typed.
// A blank one removes the field's value when it is set.
CustomValue committedValue(const QString &type, const QString &editingText);

// "Clear" has something to clear: a stored text or a typed one.
bool canClear(const QString &stored, const QString &editingText);

} // namespace kestrik::TextFieldChipModel
