/*
 * Filters a map of custom values down to those that suit a given list of fields. Each entry is
 * matched to its field by id, then fitted() checks it against the editor that the field's type
 * selects. Entries pass unchanged, are dropped, or, for labels, are narrowed to the ids that still
 * exist. The input map is left as it was and the result is a new one.
 */
#include "features/capture/customfields/FittingCustomValues.h"

#include "features/capture/customfields/CustomFieldEditor.h"
#include "features/capture/customfields/CustomFieldOptions.h"

#include <algorithm>
#include <optional>

namespace kestrik {

namespace {

// Ids are compared exactly. A field without an option list has none, so its drop-down and labels
// values are all dropped.
bool hasOption(const CustomField &field, const QString &optionID)
{
    const std::vector<CustomFieldOption> &options = customFieldOptions(field);
    return std::any_of(options.begin(), options.end(),
                       [&](const CustomFieldOption &option) { return option.id == optionID; });
}

// `value` as `field`'s chip reads it, or none when the chip shows the field unset.
std::optional<CustomValue> fitted(const CustomValue &value, const CustomField &field)
{
    // The field's present type decides, not the value's case: a text stored under a field that is
    // now a drop-down is dropped.
    switch (customFieldEditor(field.type)) {
    case CustomFieldEditor::dropdown: {
        const auto *option = std::get_if<CustomValue::Option>(&value.value);
        // The order matters: the case is checked before the id is read, and the id's presence
        // before it is looked up.
        if (option == nullptr || !option->optionID || !hasOption(field, *option->optionID)) {
            return std::nullopt;
        }
        return value;
    }
    case CustomFieldEditor::labels: {
        const auto *labels = std::get_if<CustomValue::Labels>(&value.value);
        if (labels == nullptr) {
            return std::nullopt;
        }
        // With {a, b, c} stored and only a and c among the options, {a, c} is kept.
        CustomValue::Labels kept;
        for (const QString &id : labels->optionIDs) {
            if (hasOption(field, id)) {
                kept.optionIDs.insert(id);
            }
        }
        // Covers a set that was empty from the start as well as one whose ids are all gone; the
        // entry is left out rather than kept as an empty selection.
        if (kept.optionIDs.empty()) {
            return std::nullopt;
        }
        return CustomValue{std::move(kept)};
    }
    case CustomFieldEditor::checkbox:
        return std::holds_alternative<CustomValue::Checkbox>(value.value) ? std::optional(value) : std::nullopt;
    case CustomFieldEditor::date:
        return std::holds_alternative<CustomValue::Date>(value.value) ? std::optional(value) : std::nullopt;
    case CustomFieldEditor::text:
        // A typed field takes both cases, and the value keeps its case: a number is not turned
        // into text.
        return std::holds_alternative<CustomValue::Text>(value.value)
                    || std::holds_alternative<CustomValue::Number>(value.value)
                ? std::optional(value)
                : std::nullopt;
    }
    return std::nullopt;
}

} // namespace

std::map<QString, CustomValue> fittingCustomValues(const std::map<QString, CustomValue> &values,
                                                   const std::vector<CustomField> &fields)
{
    std::map<QString, CustomValue> kept;
    for (const auto &[fieldID, value] : values) {
        // The first field with the id decides, should the list hold it twice.
        const auto field =
            std::find_if(fields.begin(), fields.end(), [&](const CustomField &f) { return f.id == fieldID; });
        // The list has no such field, so the value has nowhere to go.
        if (field == fields.end()) {
            continue;
        }
        if (auto fit = fitted(value, *field)) {
            kept.emplace(fieldID, std::move(*fit));
        }
    }
    return kept;
}

} // namespace kestrik
