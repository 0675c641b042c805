#pragma once

#include "api/JsonCoding.h"

#include <QSet>
#include <QString>

#include <optional>
#include <vector>

namespace kestrik {

// The definition of one custom field of a list.
struct CustomField
{
    // The part of the service's type configuration that the app reads; every other key
    // of it is ignored.
    struct TypeConfig
    {
        // One selectable option of a drop-down or labels field.
        struct Option
        {
            QString id{};
            std::optional<QString> name{};
            std::optional<QString> label{};
            std::optional<QString> color{};

            static Option fromJson(const json::Json &j);

            bool operator==(const Option &) const = default;
        };

        std::optional<std::vector<Option>> options{};

        static TypeConfig fromJson(const json::Json &j);

        bool operator==(const TypeConfig &) const = default;
    };

    QString id{};
    QString name{};
    QString type{};
    std::optional<TypeConfig> typeConfig{};
    std::optional<bool> required{};

    static CustomField fromJson(const json::Json &j);

    // The field types the composer can edit; membership is an exact, case-sensitive
    // comparison of the whole type name.
    static const QSet<QString> &editableTypes();

    bool operator==(const CustomField &) const = default;
};

} // namespace kestrik
