#pragma once

#include "api/JsonCoding.h"

#include <QString>

#include <optional>

namespace kestrik {

// A workspace of the service (the service calls it a team).
struct Workspace
{
    QString id{};
    QString name{};
    std::optional<QString> color{};
    std::optional<QString> avatar{};

    static Workspace fromJson(const json::Json &j);

    bool operator==(const Workspace &) const = default;
};

} // namespace kestrik
