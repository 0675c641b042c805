#pragma once

#include "api/Workspace.h"
#include "features/capture/ListEntry.h"

#include <QString>

#include <optional>
#include <vector>

namespace kestrik {

// The popover header's name for where a task will go: the selected list's path
// ("Space › Folder › List" or "Space › List"), else the active workspace's name, else an
// invitation to choose. `currentEntry` is the selected list's entry, null when none is.
QString locationTitle(const ListEntry *currentEntry, const std::optional<QString> &activeWorkspaceID,
                      const std::vector<Workspace> &workspaces);

} // namespace kestrik
