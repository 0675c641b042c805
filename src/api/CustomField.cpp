/*
 * Builds a custom field definition from JSON in nested steps: the field reads its type
 * configuration, which reads its list of options. Other keys in the JSON are not looked at. A
 * separate fixed set names the types that can be edited, and decoding does not consult it.
 */
#include "api/CustomField.h"

namespace kestrik {

CustomField::TypeConfig::Option CustomField::TypeConfig::Option::fromJson(const json::Json &j)
{
    Option o;
    o.id = json::required<QString>(j, "id");
    o.name = json::optional<QString>(j, "name");
    o.label = json::optional<QString>(j, "label");
    o.color = json::optional<QString>(j, "color");
    return o;
}

CustomField::TypeConfig CustomField::TypeConfig::fromJson(const json::Json &j)
{
    TypeConfig c;
    c.options = json::optional<std::vector<Option>>(j, "options");
    return c;
}

CustomField CustomField::fromJson(const json::Json &j)
{
    CustomField f;
    f.id = json::required<QString>(j, "id");
    f.name = json::required<QString>(j, "name");
    f.type = json::required<QString>(j, "type");
    // The type is kept as sent, even when editableTypes() does not hold it.
    f.typeConfig = json::optional<TypeConfig>(j, "type_config");
    f.required = json::optional<bool>(j, "required");
    return f;
}

const QSet<QString> &CustomField::editableTypes()
{
    // Built on the first call and kept until the program ends, so callers may hold on to the
    // reference.
    static const QSet<QString> types = {
        QStringLiteral("text"),   QStringLiteral("short_text"), QStringLiteral("number"), QStringLiteral("drop_down"),
        QStringLiteral("labels"), QStringLiteral("date"),       QStringLiteral("checkbox"), QStringLiteral("url"),
        QStringLiteral("email"),  QStringLiteral("phone"),
    };
    return types;
}

} // namespace kestrik
