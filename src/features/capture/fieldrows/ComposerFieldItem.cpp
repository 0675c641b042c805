/*
 * Builds the composer's row of chips in two steps: composerFieldItems filters and orders the
 * fields, then splitFieldRow cuts that list into a visible part and an overflow. The size of the
 * overflow is what moreFieldsText puts in its caption. Items hold copies of their custom fields,
 * so they do not depend on the input list staying alive.
 */
#include "features/capture/fieldrows/ComposerFieldItem.h"

#include <algorithm>

namespace kestrik {

QString ComposerFieldItem::id() const
{
    if (const DefaultField *builtIn = defaultField()) {
        return QStringLiteral("default-") + rawValue(*builtIn);
    }
    // The variant has two cases, so a field that is not built-in is a custom one and the pointer
    // is not null. The prefixes keep a custom id from clashing with an equal raw value.
    return QStringLiteral("custom-") + customField()->id;
}

std::vector<ComposerFieldItem> composerFieldItems(const std::set<DefaultField> &visibleDefaultFields,
                                                  const std::set<QString> &hiddenCustomFieldIDs,
                                                  const std::vector<CustomField> &fields, bool showCustomFields)
{
    std::vector<ComposerFieldItem> items;
    for (const DefaultField field : allCases<DefaultField>()) {
        if (visibleDefaultFields.contains(field)) {
            items.push_back({field});
        }
    }
    if (!showCustomFields) {
        return items;
    }
    for (const CustomField &field : fields) {
        if (CustomField::editableTypes().contains(field.type) && !hiddenCustomFieldIDs.contains(field.id)) {
            items.push_back({field});
        }
    }
    return items;
}

FieldRowSplit splitFieldRow(const std::vector<ComposerFieldItem> &items)
{
    // Limiting the cut to the size keeps it inside the vector: 3 items cut at the end and overflow
    // is empty, 7 cut after the fifth and leave 2.
    const auto cut = items.begin() + static_cast<std::ptrdiff_t>(std::min(items.size(), maxChipsInRow));
    return FieldRowSplit{{items.begin(), cut}, {cut, items.end()}};
}

QString moreFieldsText(std::size_t overflowCount)
{
    return QStringLiteral("More +") + QString::number(overflowCount);
}

} // namespace kestrik
