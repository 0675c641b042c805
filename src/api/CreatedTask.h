#pragma once

#include "api/JsonCoding.h"

#include <QString>

#include <optional>

namespace kestrik {

// The service's reply to task creation.
struct CreatedTask
{
    QString id{};
    QString name{};
    std::optional<QString> url{};          // the task's page
    std::optional<QString> customTaskID{}; // the task's custom id

    static CreatedTask fromJson(const json::Json &j);

    bool operator==(const CreatedTask &) const = default;
};

} // namespace kestrik
