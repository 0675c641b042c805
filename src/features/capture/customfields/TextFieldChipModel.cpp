/*
 * Converts between the value stored for a typed custom field and the texts its chip and popover
 * work with. storedText flattens a stored value to a plain string, the form that face,
 * accessibilityValue and canClear take, so an empty string means "no value" to all three. In the
 * other direction, committedValue wraps typed text in the case that the field's type calls for.
 * Nothing is kept between calls.
 */
#include "features/capture/customfields/TextFieldChipModel.h"

#include "features/capture/customfields/CustomFieldEditor.h"
#include "support/LocaleFreeNumber.h"
#include "support/TextTrimming.h"

#include <iterator>

namespace kestrik::TextFieldChipModel {

namespace {

bool isNumberType(const QString &type)
{
    return type == QLatin1String("number");
}

struct TypeLook
{
    const char *type;
    const char *icon;
    const char *placeholder;
};

// How a field of each type looks; the last row serves every other type.
constexpr TypeLook looks[] = {
    {"number", "number.circle", "0"},
    {"url", "link.circle", "https://…"},
    {"email", "envelope.circle", "name@example.com"},
    {"phone", "phone.circle", "+1 555 000 0000"},
    {nullptr, "textformat.abc", "Value"},
};

// Type names match exactly, case included. The null row ends the search, so it has to stay last:
// "url" stops at the second row, "date" runs on to the "Value" row.
const TypeLook &lookOf(const QString &type)
{
    for (const TypeLook &look : looks) {
        if (look.type == nullptr || type == QLatin1String(look.type)) {
            return look;
        }
    }
    return looks[std::size(looks) - 1];
}

} // namespace

QString storedText(const std::map<QString, CustomValue> &values, const QString &fieldID)
{
    if (const auto *text = storedCustomValue<CustomValue::Text>(values, fieldID)) {
        return text->value;
    }
    if (const auto *number = storedCustomValue<CustomValue::Number>(values, fieldID)) {
        return number->value;
    }
    return {};
}

QString icon(const QString &type)
{
    return QString::fromLatin1(lookOf(type).icon);
}

QString placeholder(const QString &type)
{
    // Read as UTF-8 because the url placeholder holds an ellipsis, which Latin-1 lacks; the symbol
    // names are plain ASCII.
    return QString::fromUtf8(lookOf(type).placeholder);
}

ChipFace face(const CustomField &field, const QString &stored)
{
    const std::optional<QString> shown = stored.isEmpty() ? std::nullopt : std::optional(stored);
    return ChipFace{icon(field.type), customFieldCaption(field.name, shown), std::nullopt, !stored.isEmpty()};
}

QString accessibilityValue(const QString &stored)
{
    return stored.isEmpty() ? QStringLiteral("Not set") : stored;
}

bool showsNumberWarning(const QString &type, const QString &editingText)
{
    // Emptiness is tested before trimming, so a single space counts as typed text and is still
    // handed to the parser.
    return isNumberType(type) && !editingText.isEmpty()
        && !parseLocaleFreeDouble(trimWhitespaces(editingText)).has_value();
}

CustomValue committedValue(const QString &type, const QString &editingText)
{
    if (isNumberType(type)) {
        // The text is not parsed here: "abc" typed into a number field becomes a Number holding
        // "abc".
        return CustomValue{CustomValue::Number{editingText}};
    }
    return CustomValue{CustomValue::Text{editingText}};
}

bool canClear(const QString &stored, const QString &editingText)
{
    return !stored.isEmpty() || !editingText.isEmpty();
}

} // namespace kestrik::TextFieldChipModel
