#pragma once

#include "features/capture/ListEntry.h"

#include <QStringList>

#include <optional>
#include <vector>

namespace kestrik::test {

// A list of workspace "w1" in `space`, inside `folder` when given.
inline ListEntry listEntry(const QString &id, const QString &space, std::optional<QString> folder, const QString &list)
{
    ListEntry e;
    e.workspaceID = QStringLiteral("w1");
    e.spaceName = space;
    e.folderName = std::move(folder);
    e.list.id = id;
    e.list.name = list;
    return e;
}

inline QStringList listIDs(const std::vector<ListEntry> &entries)
{
    QStringList out;
    for (const ListEntry &e : entries) {
        out << e.list.id;
    }
    return out;
}

} // namespace kestrik::test
