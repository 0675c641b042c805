/*
 * Builds the tray menu as plain data, one value per row, from nothing but the bookmarks passed in.
 */
#include "app/ContextMenuModel.h"

namespace kestrik {

std::vector<MenuEntry> contextMenuEntries(const std::vector<Bookmark> &bookmarks)
{
    // The initializers below are positional: kind, title, shortcut, command, urlString, children,
    // so they must follow the field order of MenuEntry.
    std::vector<MenuEntry> entries;
    entries.push_back({MenuEntry::Kind::action, QStringLiteral("New Task"), {}, MenuCommand::newTask, {}, {}});
    entries.push_back(
        {MenuEntry::Kind::action, QStringLiteral("Record Screen…"), {}, MenuCommand::recordScreen, {}, {}});
    if (!bookmarks.empty()) {
        MenuEntry links{MenuEntry::Kind::submenu, QStringLiteral("Quick Links"), {}, std::nullopt, {}, {}};
        for (const Bookmark &bookmark : bookmarks) {
            // Every link row carries the same command, so only urlString tells which one was
            // chosen.
            links.children.push_back(
                {MenuEntry::Kind::action, bookmark.name, {}, MenuCommand::openBookmark, bookmark.urlString, {}});
        }
        entries.push_back(std::move(links));
    }
    // MenuShortcuts collects this sequence together with its command, so changing it here also
    // changes the key that works.
    entries.push_back({MenuEntry::Kind::action, QStringLiteral("Settings…"), QKeySequence(Qt::CTRL | Qt::Key_Comma),
                       MenuCommand::openSettings, {}, {}});
    entries.push_back({MenuEntry::Kind::separator, {}, {}, std::nullopt, {}, {}});
    entries.push_back({MenuEntry::Kind::action, QStringLiteral("Quit KestrikBar"), QKeySequence(Qt::CTRL | Qt::Key_Q),
                       MenuCommand::quit, {}, {}});
    return entries;
}

} // namespace kestrik
