#pragma once

#include "support/settings/Bookmark.h"

#include <QKeySequence>
#include <QString>

#include <optional>
#include <vector>

namespace kestrik {

// What the tray item's right-click menu runs.
enum class MenuCommand {
    newTask,
    recordScreen,
    openBookmark,
    openSettings,
    quit,
};

// One row of the right-click menu, built anew from the settings on each right click.
struct MenuEntry
{
    enum class Kind { action, submenu, separator };

    Kind kind = Kind::action;
    QString title;
    QKeySequence shortcut;
    std::optional<MenuCommand> command;
    QString urlString; // an openBookmark row's address, as stored
    std::vector<MenuEntry> children; // a submenu's rows

    bool operator==(const MenuEntry &) const = default;
};

// "New Task", "Record Screen…", "Quick Links" (only when there are quick links, one row
// each in stored order), "Settings…" (Ctrl+,), a separator and "Quit KestrikBar" (Ctrl+Q).
std::vector<MenuEntry> contextMenuEntries(const std::vector<Bookmark> &bookmarks);

} // namespace kestrik
