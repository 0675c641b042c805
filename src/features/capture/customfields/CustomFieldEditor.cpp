/*
 * Chooses the editor for a field type and builds the caption text that the field chips share.
 */
#include "features/capture/customfields/CustomFieldEditor.h"

namespace kestrik {

CustomFieldEditor customFieldEditor(const QString &type)
{
    if (type == QLatin1String("drop_down")) {
        return CustomFieldEditor::dropdown;
    }
    if (type == QLatin1String("labels")) {
        return CustomFieldEditor::labels;
    }
    if (type == QLatin1String("checkbox")) {
        return CustomFieldEditor::checkbox;
    }
    if (type == QLatin1String("date")) {
        return CustomFieldEditor::date;
    }
    // An unknown type, or "Date" with a capital, ends here and stays editable.
    return CustomFieldEditor::text;
}

QString customFieldCaption(const QString &fieldName, const std::optional<QString> &value)
{
    // A present but empty value still gets the separator: "Area: ".
    return value ? fieldName + QStringLiteral(": ") + *value : fieldName;
}

} // namespace kestrik
