#pragma once

#include "api/CustomField.h"
#include "support/settings/DefaultField.h"

#include <QString>

#include <cstddef>
#include <set>
#include <variant>
#include <vector>

namespace kestrik {

// One chip of the composer's field row: a built-in field or a custom field of the list.
struct ComposerFieldItem
{
    std::variant<DefaultField, CustomField> field;

    // Stable across redraws: "default-" and the built-in field's raw value, or "custom-"
    // and the custom field's id.
    [[nodiscard]] QString id() const;

    [[nodiscard]] const DefaultField *defaultField() const { return std::get_if<DefaultField>(&field); }
    [[nodiscard]] const CustomField *customField() const { return std::get_if<CustomField>(&field); }

    bool operator==(const ComposerFieldItem &) const = default;
};

// The row's chips in order: the visible built-in fields in their fixed order (status,
// assignee, due date, priority, tags), then, when `showCustomFields`, the list's custom
// fields in the list's order whose type the composer can edit and that are not hidden.
std::vector<ComposerFieldItem> composerFieldItems(const std::set<DefaultField> &visibleDefaultFields,
                                                  const std::set<QString> &hiddenCustomFieldIDs,
                                                  const std::vector<CustomField> &fields, bool showCustomFields);

// At most this many chips stand in the row; the rest wait behind one "More +N" chip.
inline constexpr std::size_t maxChipsInRow = 5;

// The row's items split into the chips shown in the row and the ones behind the overflow
// chip. Up to maxChipsInRow items are all shown; with more, the first maxChipsInRow are
// shown and the rest overflow, so the overflow chip never stands beside a sixth chip and
// never holds nothing.
struct FieldRowSplit
{
    std::vector<ComposerFieldItem> shown;
    std::vector<ComposerFieldItem> overflow;
};
FieldRowSplit splitFieldRow(const std::vector<ComposerFieldItem> &items);

// The overflow chip's caption: "More +3" for three items.
QString moreFieldsText(std::size_t overflowCount);

} // namespace kestrik
