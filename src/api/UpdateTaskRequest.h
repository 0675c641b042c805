#pragma once

#include "api/JsonCoding.h"

#include <QString>

#include <cstdint>
#include <optional>

namespace kestrik {

// The body that changes one task. Only present members are sent, so an update can set a
// due date but never clear one.
struct UpdateTaskRequest
{
    std::optional<QString> status{};
    std::optional<std::int64_t> dueDate{}; // milliseconds since 1970
    std::optional<bool> dueDateTime{};

    [[nodiscard]] json::Json toJson() const;

    bool operator==(const UpdateTaskRequest &) const = default;
};

} // namespace kestrik
