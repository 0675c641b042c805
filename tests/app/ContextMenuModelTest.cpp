/*
 * Checks the rows that contextMenuEntries builds from a list of quick links: their order, the
 * submenu, and each row's command and shortcut. Both tests compare the returned entries by
 * position with a written-out list, so adding, moving or renaming a top-level row means changing
 * the expectations in both.
 */
#include "app/ContextMenuModel.h"

#include <QStringList>

#include <algorithm>

#include <gtest/gtest.h>

using namespace kestrik;

namespace {
Bookmark quickLink(const char *name, const char *url)
{
    Bookmark b;
    b.name = QString::fromUtf8(name);
    b.urlString = QString::fromUtf8(url);
    return b;
}

// A separator becomes "---" whatever its title, so one list comparison checks the wording and the
// separator's place. Children are not visited; a submenu's need a call of their own.
QStringList titles(const std::vector<MenuEntry> &entries)
{
    QStringList out;
    for (const MenuEntry &e : entries) {
        out << (e.kind == MenuEntry::Kind::separator ? QStringLiteral("---") : e.title);
    }
    return out;
}
} // namespace

TEST(ContextMenuModel, RowsFollowTheQuickLinks)
{
    struct Case
    {
        const char *what;
        std::vector<Bookmark> bookmarks;
        QStringList rows;
        QStringList links;
    };
    const std::vector<Case> cases{
        {"no quick links: no submenu", {}, {"New Task", "Record Screen…", "Settings…", "---", "Quit KestrikBar"}, {}},
        {"two quick links in stored order",
         {quickLink("Board", "https://b.example"), quickLink("Docs", "http://d.example")},
         {"New Task", "Record Screen…", "Quick Links", "Settings…", "---", "Quit KestrikBar"},
         {"Board", "Docs"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const auto entries = contextMenuEntries(c.bookmarks);
        EXPECT_EQ(titles(entries), c.rows);
        const auto sub = std::find_if(entries.begin(), entries.end(),
                                      [](const MenuEntry &e) { return e.kind == MenuEntry::Kind::submenu; });
        // Without quick links the search must find no submenu at all, not an empty one, and the
        // checks below would dereference end().
        if (c.links.isEmpty()) {
            EXPECT_EQ(sub, entries.end());
            continue;
        }
        ASSERT_NE(sub, entries.end());
        EXPECT_EQ(titles(sub->children), c.links);
        for (std::size_t i = 0; i < sub->children.size(); ++i) {
            EXPECT_EQ(sub->children[i].command, MenuCommand::openBookmark);
            EXPECT_EQ(sub->children[i].urlString, c.bookmarks[i].urlString);
        }
    }
}

TEST(ContextMenuModel, CommandsAndShortcuts)
{
    const auto entries = contextMenuEntries({});
    struct Expect
    {
        QString title;
        std::optional<MenuCommand> command;
        QKeySequence shortcut;
    };
    // With no bookmarks there are five rows; the fourth, the separator, has no title, command or
    // shortcut.
    const std::vector<Expect> expected{
        {QStringLiteral("New Task"), MenuCommand::newTask, {}},
        {QStringLiteral("Record Screen…"), MenuCommand::recordScreen, {}},
        {QStringLiteral("Settings…"), MenuCommand::openSettings, QKeySequence(QStringLiteral("Ctrl+,"))},
        {QString(), std::nullopt, {}},
        {QStringLiteral("Quit KestrikBar"), MenuCommand::quit, QKeySequence(QStringLiteral("Ctrl+Q"))},
    };
    // Fatal because the loop indexes entries by expected's size and would read past a shorter
    // list.
    ASSERT_EQ(entries.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(expected[i].title.toStdString());
        EXPECT_EQ(entries[i].title, expected[i].title);
        EXPECT_EQ(entries[i].command, expected[i].command);
        EXPECT_EQ(entries[i].shortcut, expected[i].shortcut);
    }
}
