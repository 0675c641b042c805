/*
 * Holds the location picker's decisions as functions of the values passed in, without state of
 * their own. The workspace is chosen in two ways: on opening, a known id is taken without looking
 * for it among the loaded workspaces, while after a change it is kept only if it is found there.
 */
#include "features/popover/LocationPickerRules.h"

#include <algorithm>

namespace kestrik {

LocationPickerContent locationPickerContent(bool isLoading, bool hasError, bool hasRows)
{
    if (isLoading) {
        return LocationPickerContent::loading;
    }
    if (hasError) {
        return LocationPickerContent::error;
    }
    return hasRows ? LocationPickerContent::rows : LocationPickerContent::empty;
}

bool isLoadingLocations(bool isLoadingWorkspaces, const std::set<QString> &loadingLists,
                        const std::optional<QString> &workspaceID)
{
    // Without a chosen workspace only the loading of the workspaces counts; lists being loaded for
    // another workspace do not make the picker wait.
    return isLoadingWorkspaces || (workspaceID && loadingLists.contains(*workspaceID));
}

std::optional<QString> initialPickerWorkspace(const std::optional<QString> &selectedListWorkspaceID,
                                              const std::optional<QString> &preferredWorkspaceID,
                                              const std::optional<QString> &lastLocationWorkspaceID,
                                              const std::vector<Workspace> &workspaces)
{
    // The order of the candidates is their precedence. Pointers are used because a list of the
    // optionals themselves would copy all three.
    for (const std::optional<QString> *candidate :
         {&selectedListWorkspaceID, &preferredWorkspaceID, &lastLocationWorkspaceID}) {
        if (candidate->has_value()) {
            return *candidate;
        }
    }
    if (!workspaces.empty()) {
        return workspaces.front().id;
    }
    return std::nullopt;
}

std::optional<QString> pickerWorkspaceAfterChange(const std::optional<QString> &chosen,
                                                  const std::vector<Workspace> &workspaces)
{
    // With "b" chosen and "a" and "c" loaded, the result is "a"; with nothing loaded it is none,
    // even if something was chosen.
    if (chosen && std::any_of(workspaces.cbegin(), workspaces.cend(),
                              [&](const Workspace &workspace) { return workspace.id == *chosen; })) {
        return chosen;
    }
    if (!workspaces.empty()) {
        return workspaces.front().id;
    }
    return std::nullopt;
}

QString emptyLocationsText(const QString &searchText)
{
    if (searchText.isEmpty()) {
        return QStringLiteral("No lists in this workspace");
    }
    return QStringLiteral("No lists match “") + searchText + QStringLiteral("”");
}

} // namespace kestrik
