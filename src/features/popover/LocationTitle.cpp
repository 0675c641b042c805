/*
 * Picks the header's text from the most specific destination known.
 */
#include "features/popover/LocationTitle.h"

namespace kestrik {

QString locationTitle(const ListEntry *currentEntry, const std::optional<QString> &activeWorkspaceID,
                      const std::vector<Workspace> &workspaces)
{
    if (currentEntry != nullptr) {
        return currentEntry->displayPath();
    }
    // An active id that is not among the loaded workspaces falls through to the invitation to
    // choose.
    if (activeWorkspaceID) {
        for (const Workspace &workspace : workspaces) {
            if (workspace.id == *activeWorkspaceID) {
                return workspace.name;
            }
        }
    }
    return QStringLiteral("Choose workspace and list…");
}

} // namespace kestrik
