#pragma once

#include "api/JsonCoding.h"

#include <QString>

namespace kestrik {

// A remembered list. All four keys are required in the file.
struct SavedLocation
{
    QString workspaceID;
    QString listID;
    QString listName;
    // The space's name, then " › " and the folder's name when the list lies in a folder.
    QString pathDescription;

    static SavedLocation fromJson(const json::Json &j);
    json::Json toJson() const;

    bool operator==(const SavedLocation &) const = default;
};

} // namespace kestrik
