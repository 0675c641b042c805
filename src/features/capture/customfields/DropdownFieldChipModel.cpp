/*
 * Resolves a drop-down field's stored option id against the field's current options and derives
 * the menu, the chip face and the spoken value from it. The face and the spoken value both go
 * through selectedOption(), so they agree on whether the field is set.
 */
#include "features/capture/customfields/DropdownFieldChipModel.h"

#include "features/capture/customfields/CustomFieldEditor.h"
#include "support/HexColor.h"

#include <algorithm>

namespace kestrik::DropdownFieldChipModel {

std::optional<QString> storedOptionID(const std::map<QString, CustomValue> &values, const QString &fieldID)
{
    const auto *stored = storedCustomValue<CustomValue::Option>(values, fieldID);
    // An option value that holds no id reads the same as no value.
    return stored != nullptr ? stored->optionID : std::nullopt;
}

const CustomFieldOption *selectedOption(const CustomField &field, const std::optional<QString> &storedID)
{
    if (!storedID) {
        return nullptr;
    }
    const std::vector<CustomFieldOption> &options = customFieldOptions(field);
    const auto found = std::find_if(options.begin(), options.end(),
                                    [&](const CustomFieldOption &option) { return option.id == *storedID; });
    // Points into the option list owned by `field`, so it is valid only while that field lives and
    // its list is unchanged.
    return found != options.end() ? &*found : nullptr;
}

std::vector<ChipMenuItem<QString>> menuItems(const CustomField &field, const std::optional<QString> &storedID)
{
    std::vector<ChipMenuItem<QString>> items;
    for (const CustomFieldOption &option : customFieldOptions(field)) {
        // An empty optional equals no id, not even an empty one, so nothing is checked when
        // nothing is stored.
        items.push_back({option.id, optionDisplayName(option), storedID == option.id});
    }
    return items;
}

ChipFace face(const CustomField &field, const std::optional<QString> &storedID)
{
    const CustomFieldOption *selected = selectedOption(field, storedID);
    // A stored id that matches no option also lands here: the chip looks unset although
    // offersClear() is still true for it.
    if (selected == nullptr) {
        return ChipFace{QStringLiteral("chevron.down.circle"), field.name, std::nullopt, false};
    }
    // An option with neither name nor label still counts as selected, and the caption then ends
    // after the colon and blank.
    return ChipFace{QStringLiteral("chevron.down.circle"), customFieldCaption(field.name, optionDisplayName(*selected)),
                    colorFromKestrikHex(selected->color), true};
}

QString accessibilityValue(const CustomField &field, const std::optional<QString> &storedID)
{
    const CustomFieldOption *selected = selectedOption(field, storedID);
    return selected != nullptr ? optionDisplayName(*selected) : QStringLiteral("Not set");
}

} // namespace kestrik::DropdownFieldChipModel
