#pragma once

#include "api/JsonCoding.h"
#include "api/KSStatus.h"
#include "api/KSUser.h"

#include <QString>

#include <optional>
#include <vector>

namespace kestrik {

// One task of the user's task lists.
struct KSTaskSummary
{
    // The list a task belongs to.
    struct ListRef
    {
        QString id{};
        std::optional<QString> name{};

        static ListRef fromJson(const json::Json &j);

        bool operator==(const ListRef &) const = default;
    };

    QString id{};
    QString name{};
    std::optional<KSStatus> status{};
    // Decimal digits of milliseconds since 1970, kept as the service sent them; the
    // service sends a string, and a number here fails the whole page.
    std::optional<QString> dueDate{};
    std::optional<QString> url{};
    std::optional<ListRef> list{};
    std::optional<std::vector<KSUser>> assignees{};
    std::optional<QString> parentTaskID{};
    std::optional<QString> customTaskID{};

    static KSTaskSummary fromJson(const json::Json &j);

    // Where the task opens in a browser: the task's own address when the service sent one
    // (even an empty one), else the web application's page of the task.
    [[nodiscard]] QString browserURL() const;

    bool operator==(const KSTaskSummary &) const = default;
};

} // namespace kestrik
