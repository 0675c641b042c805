#pragma once

#include "api/JsonCoding.h"

#include <QString>

#include <cstdint>
#include <optional>

namespace kestrik {

// A user of the service: the signed-in user and the assignees of a task.
struct KSUser
{
    std::int64_t id = 0;
    std::optional<QString> username{};
    std::optional<QString> email{};
    std::optional<QString> color{};
    std::optional<QString> profilePicture{};
    std::optional<QString> initials{};

    static KSUser fromJson(const json::Json &j);
    [[nodiscard]] QString displayName() const;

    bool operator==(const KSUser &) const = default;
};

} // namespace kestrik
