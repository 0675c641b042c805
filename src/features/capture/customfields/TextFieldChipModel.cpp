#include "features/capture/customfields/TextFieldChipModel.h"

#include "features/capture/customfields/CustomFieldEditor.h"
#include "support/LocaleFreeNumber.h"
#include "support/TextTrimming.h"

namespace kestrik::TextFieldChipModel {

namespace {

bool isNumberType(const QString &type)
{
    return type == QLatin1String("number");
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
    if (isNumberType(type)) {
        return QStringLiteral("number.circle");
    }
    if (type == QLatin1String("url")) {
        return QStringLiteral("link.circle");
    }
    if (type == QLatin1String("email")) {
        return QStringLiteral("envelope.circle");
    }
    if (type == QLatin1String("phone")) {
        return QStringLiteral("phone.circle");
    }
    return QStringLiteral("textformat.abc");
}

QString placeholder(const QString &type)
{
    if (isNumberType(type)) {
        return QStringLiteral("0");
    }
    if (type == QLatin1String("url")) {
        return QStringLiteral("https://…");
    }
    if (type == QLatin1String("email")) {
        return QStringLiteral("name@example.com");
    }
    if (type == QLatin1String("phone")) {
        return QStringLiteral("+1 555 000 0000");
    }
    return QStringLiteral("Value");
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
    return isNumberType(type) && !editingText.isEmpty()
        && !parseLocaleFreeDouble(trimWhitespaces(editingText)).has_value();
}

CustomValue committedValue(const QString &type, const QString &editingText)
{
    if (isNumberType(type)) {
        return CustomValue{CustomValue::Number{editingText}};
    }
    return CustomValue{CustomValue::Text{editingText}};
}

bool canClear(const QString &stored, const QString &editingText)
{
    return !stored.isEmpty() || !editingText.isEmpty();
}

} // namespace kestrik::TextFieldChipModel
