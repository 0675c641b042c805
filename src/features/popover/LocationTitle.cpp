#include "features/popover/LocationTitle.h"

namespace kestrik {

QString locationTitle(const ListEntry *currentEntry, const std::optional<QString> &activeWorkspaceID,
                      const std::vector<Workspace> &workspaces)
{
    static const QString separator = QStringLiteral(" › ");
    if (currentEntry != nullptr) {
        QString title = currentEntry->spaceName;
        if (currentEntry->folderName) {
            title += separator + *currentEntry->folderName;
        }
        return title + separator + currentEntry->list.name;
    }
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
