#pragma once

#include "api/JSONValue.h"
#include "api/JsonCoding.h"

#include <QString>

#include <cstdint>
#include <optional>
#include <vector>

namespace kestrik {

// The body that creates one task in a list. Absent members are left out of the body;
// a present array is written even when empty.
struct CreateTaskRequest
{
    // The value of one custom field; a null value is written as "value": null.
    struct CustomFieldValue
    {
        QString id{};
        JSONValue value{};

        [[nodiscard]] json::Json toJson() const;

        bool operator==(const CustomFieldValue &) const = default;
    };

    QString name{};
    std::optional<QString> markdownDescription{};
    std::optional<std::vector<std::int64_t>> assignees{}; // user ids
    std::optional<std::vector<QString>> tags{};           // tag names
    std::optional<QString> status{};                      // status name
    std::optional<std::int64_t> priority{};
    std::optional<std::int64_t> dueDate{}; // milliseconds since 1970
    std::optional<bool> dueDateTime{};     // whether the due date carries a time of day
    std::optional<bool> notifyAll{};
    std::optional<std::vector<CustomFieldValue>> customFields{};

    // Throws json::EncodingError when a custom-field value holds a number that is not finite.
    [[nodiscard]] json::Json toJson() const;

    bool operator==(const CreateTaskRequest &) const = default;
};

} // namespace kestrik
