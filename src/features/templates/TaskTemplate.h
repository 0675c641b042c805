#pragma once

#include "api/JsonCoding.h"
#include "features/capture/CustomValue.h"

#include <QString>
#include <QUuid>

#include <cstdint>
#include <map>
#include <optional>
#include <set>

namespace kestrik {

// A saved preset of a draft: the list it pins and the values it puts into the composer.
struct TaskTemplate
{
    QUuid id = QUuid::createUuid();
    QString name = QStringLiteral("Template");
    // The pinned list; its path is for display only.
    std::optional<QString> listID;
    std::optional<QString> listPath;
    QString taskName;
    QString descriptionMarkdown;
    std::optional<QString> status;
    std::optional<std::int64_t> priority;
    std::set<QString> tags;
    // Keyed by custom-field id.
    std::map<QString, CustomValue> custom;

    // Lenient: an absent or null key takes its default (a missing id a new random one), but a
    // present value of another type fails.
    static TaskTemplate fromJson(const json::Json &j);
    json::Json toJson() const;

    bool operator==(const TaskTemplate &) const = default;
};

} // namespace kestrik
