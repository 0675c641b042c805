#pragma once

#include "api/KSList.h"
#include "api/KSStatus.h"

#include <QString>

#include <optional>
#include <vector>

namespace kestrik {

// One selectable list with its path (workspace, space, optional folder), flattened from
// the service's hierarchy so that lists can be searched and shown without walking the tree.
// In memory only.
struct ListEntry
{
    QString workspaceID; // the workspace the entries were loaded for
    QString spaceID;
    QString spaceName;
    std::optional<QString> folderID; // none for a list directly in its space
    std::optional<QString> folderName;
    KSList list;
    std::vector<KSStatus> spaceStatuses; // empty when the space has none

    [[nodiscard]] const QString &id() const { return list.id; }

    // Where the list lies, as shown to people: the space, the folder when there is one and
    // the list, joined with " › " ("Engineering › Sprints › Backlog").
    [[nodiscard]] QString displayPath() const;

    bool operator==(const ListEntry &) const = default;
};

} // namespace kestrik
