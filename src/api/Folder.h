#pragma once

#include "api/JsonCoding.h"
#include "api/KSList.h"

#include <QString>

#include <optional>
#include <vector>

namespace kestrik {

// A folder inside a space, carrying its lists (archived ones included, as delivered).
struct Folder
{
    QString id{};
    QString name{};
    std::optional<std::vector<KSList>> lists{};
    std::optional<bool> archived{}; // absent, null and false all mean not archived

    static Folder fromJson(const json::Json &j);
    [[nodiscard]] bool isArchived() const { return archived.value_or(false); }

    bool operator==(const Folder &) const = default;
};

} // namespace kestrik
