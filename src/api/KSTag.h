#pragma once

#include "api/JsonCoding.h"

#include <QString>

#include <optional>

namespace kestrik {

// One tag of a space, identified by its name.
struct KSTag
{
    QString name{};
    std::optional<QString> tagFg{}; // foreground colour
    std::optional<QString> tagBg{}; // background colour

    static KSTag fromJson(const json::Json &j);

    bool operator==(const KSTag &) const = default;
};

} // namespace kestrik
