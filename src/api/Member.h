/*
 * A plain value filled by fromJson; the display name is computed on request, not stored.
 */
#pragma once

#include "api/JsonCoding.h"

#include <QString>

#include <cstdint>
#include <optional>

namespace kestrik {

// One member of a list: a candidate assignee.
struct Member
{
    std::int64_t id = 0;
    std::optional<QString> username{};
    std::optional<QString> email{};
    std::optional<QString> color{};
    std::optional<QString> initials{};
    std::optional<QString> profilePicture{};

    static Member fromJson(const json::Json &j);
    [[nodiscard]] QString displayName() const;

    // Compares all six fields, so equal ids with different colors are unequal.
    bool operator==(const Member &) const = default;
};

} // namespace kestrik
