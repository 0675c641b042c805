/*
 * Builds the text of a settings section about custom fields as plain values. The overload taking a
 * context picks between the no-list invitation and the overload that turns a list's name and
 * fields into rows.
 */
#include "features/settings/CustomFieldsSection.h"

#include "features/capture/ListContext.h"

namespace kestrik {

CustomFieldsSection CustomFieldsSection::withoutList()
{
    CustomFieldsSection section;
    section.header = QStringLiteral("Custom Fields");
    section.note = QStringLiteral("Pick a list in the composer to configure its custom fields.");
    return section;
}

CustomFieldsSection CustomFieldsSection::of(const QString &listName, const std::vector<CustomField> &fields)
{
    CustomFieldsSection section;
    section.header = QStringLiteral("Custom Fields in “") + listName + QStringLiteral("”");
    section.footer = QStringLiteral("Visibility is remembered per field across lists.");
    // Header and footer are set by now, so a list without fields keeps both and gets a note in
    // place of rows.
    if (fields.empty()) {
        section.note = QStringLiteral("This list has no custom fields.");
        return section;
    }
    for (const CustomField &field : fields) {
        Row row{field.id, field.name, std::nullopt};
        if (!CustomField::editableTypes().contains(field.type)) {
            // The field is const and replace() edits in place, so a copy is changed: "drop_down"
            // is shown as "drop down".
            QString type = field.type;
            row.caption = QStringLiteral("Edit in Kestrik — ") + type.replace(QLatin1Char('_'), QLatin1Char(' '));
        }
        section.rows.push_back(std::move(row));
    }
    return section;
}

CustomFieldsSection CustomFieldsSection::of(const ListContext *context)
{
    if (!context) {
        return withoutList();
    }
    return of(context->entry().list.name, context->fields());
}

} // namespace kestrik
