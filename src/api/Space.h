#pragma once

#include "api/JsonCoding.h"
#include "api/KSStatus.h"

#include <QString>

#include <optional>
#include <vector>

namespace kestrik {

// A space inside a workspace.
struct Space
{
    QString id{};
    QString name{};
    std::optional<std::vector<KSStatus>> statuses{};
    std::optional<bool> archived{}; // absent, null and false all mean not archived

    static Space fromJson(const json::Json &j);
    [[nodiscard]] bool isArchived() const { return archived.value_or(false); }

    bool operator==(const Space &) const = default;
};

} // namespace kestrik
