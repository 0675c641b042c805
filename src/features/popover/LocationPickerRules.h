#pragma once

#include "api/Workspace.h"

#include <QString>

#include <optional>
#include <set>
#include <vector>

namespace kestrik {

// What the location picker's content area shows, in order of precedence: a spinner while
// the workspaces or the chosen workspace's lists load, the last load error with
// "Try again" (over any cached rows), a line saying there is nothing, or the rows.
enum class LocationPickerContent { loading, error, empty, rows };

LocationPickerContent locationPickerContent(bool isLoading, bool hasError, bool hasRows);

// Whether the picker waits for the store: the workspaces are loading, or the chosen
// workspace's lists are, whoever started the load.
bool isLoadingLocations(bool isLoadingWorkspaces, const std::set<QString> &loadingLists,
                        const std::optional<QString> &workspaceID);

// The workspace the picker opens on: the selected list's, else the preferred one, else
// the remembered list's, else the first loaded one.
std::optional<QString> initialPickerWorkspace(const std::optional<QString> &selectedListWorkspaceID,
                                              const std::optional<QString> &preferredWorkspaceID,
                                              const std::optional<QString> &lastLocationWorkspaceID,
                                              const std::vector<Workspace> &workspaces);

// The chosen workspace after the loaded workspaces changed (another account, a reload):
// kept when the new array has it, else the first new workspace, else none.
std::optional<QString> pickerWorkspaceAfterChange(const std::optional<QString> &chosen,
                                                  const std::vector<Workspace> &workspaces);

// The empty state's line; the search text is quoted exactly as typed.
QString emptyLocationsText(const QString &searchText);

} // namespace kestrik
