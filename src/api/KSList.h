#pragma once

#include "api/JsonCoding.h"
#include "api/KSStatus.h"

#include <QString>

#include <optional>
#include <vector>

namespace kestrik {

// A list, inside a folder or directly inside a space. Same shape as Space, distinct type.
struct KSList
{
    QString id{};
    QString name{};
    std::optional<std::vector<KSStatus>> statuses{};
    std::optional<bool> archived{}; // absent, null and false all mean not archived

    static KSList fromJson(const json::Json &j);
    [[nodiscard]] bool isArchived() const { return archived.value_or(false); }

    bool operator==(const KSList &) const = default;
};

} // namespace kestrik
