#pragma once

#include "api/CustomField.h"

#include <QString>

#include <optional>
#include <vector>

namespace kestrik {

class ListContext;

// What the Fields tab shows about the custom fields of the list selected in the composer:
// with no list, an invitation to pick one; with a list, a section named after it holding
// one row per field in the list's order, or a note while it has none (also while its
// fields are still loading, or when they failed to load).
struct CustomFieldsSection
{
    struct Row
    {
        QString id;
        QString name;
        // Fields the composer cannot edit get no switch, only this caption naming their
        // type; none for a field that can be shown or hidden.
        std::optional<QString> caption;

        bool operator==(const Row &) const = default;
    };

    QString header;
    std::optional<QString> footer;
    // The single line shown in place of rows.
    std::optional<QString> note;
    std::vector<Row> rows;

    static CustomFieldsSection of(const ListContext *context);
    static CustomFieldsSection of(const QString &listName, const std::vector<CustomField> &fields);
    static CustomFieldsSection withoutList();

    bool operator==(const CustomFieldsSection &) const = default;
};

} // namespace kestrik
