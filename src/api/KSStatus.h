#pragma once

#include "api/JsonCoding.h"

#include <QString>

#include <optional>

namespace kestrik {

// One status of a space or list. A status is identified by its name; two statuses with
// the same name and different colours are still different values.
struct KSStatus
{
    QString status{};
    std::optional<QString> color{};
    std::optional<QString> type{};

    static KSStatus fromJson(const json::Json &j);

    bool operator==(const KSStatus &) const = default;
};

} // namespace kestrik
