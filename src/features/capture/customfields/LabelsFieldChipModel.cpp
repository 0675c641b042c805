/*
 * Reads a labels field's selected option ids and derives the menu, the chip face and the spoken
 * value from them. toggled() computes the next selection but stores nothing: the caller has to
 * write the result back before selectedIDs() can return it.
 */
#include "features/capture/customfields/LabelsFieldChipModel.h"

#include "features/capture/customfields/CustomFieldEditor.h"
#include "features/capture/customfields/CustomFieldOptions.h"

#include <QCoreApplication>

namespace kestrik::LabelsFieldChipModel {

std::set<QString> selectedIDs(const std::map<QString, CustomValue> &values, const QString &fieldID)
{
    const auto *stored = storedCustomValue<CustomValue::Labels>(values, fieldID);
    return stored != nullptr ? stored->optionIDs : std::set<QString>();
}

std::vector<ChipMenuItem<QString>> menuItems(const CustomField &field, const std::set<QString> &selected)
{
    std::vector<ChipMenuItem<QString>> items;
    for (const CustomFieldOption &option : customFieldOptions(field)) {
        // A selected id without a matching option gets no item, so it cannot be unticked from this
        // menu.
        items.push_back({option.id, optionDisplayName(option), selected.contains(option.id)});
    }
    return items;
}

std::set<QString> toggled(std::set<QString> selected, const QString &optionID)
{
    // erase() returns how many ids it removed, so 0 means the id was absent and has to go in. From
    // {a, b}, choosing b gives {a}, and choosing it again gives {a, b}. The set is the function's
    // own copy.
    if (selected.erase(optionID) == 0) {
        selected.insert(optionID);
    }
    return selected;
}

ChipFace face(const CustomField &field, const std::set<QString> &selected)
{
    // The count covers ids, not checked items: with one of two ids gone from the options, the face
    // shows 2 while the menu ticks one.
    const std::optional<QString> count =
        selected.empty() ? std::nullopt : std::optional(QString::number(selected.size()));
    return ChipFace{QStringLiteral("tag.circle"), customFieldCaption(field.name, count), std::nullopt, !selected.empty()};
}

QString accessibilityValue(std::size_t selectedCount)
{
    return QCoreApplication::translate("LabelsFieldChip", "%1 selected").arg(selectedCount);
}

} // namespace kestrik::LabelsFieldChipModel
