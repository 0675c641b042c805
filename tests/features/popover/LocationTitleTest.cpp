/*
 * Checks the title that stands for the current location. A chosen list gives its full path,
 * otherwise the chosen workspace gives its name if it is loaded, and failing that the text asks
 * the user to choose. The cases pass the list as a pointer, with null for no list.
 */
#include "features/popover/LocationTitle.h"

#include <gtest/gtest.h>

using namespace kestrik;

namespace {
ListEntry entry(const QString &space, std::optional<QString> folder, const QString &list)
{
    ListEntry e;
    e.workspaceID = QStringLiteral("9001");
    e.spaceName = space;
    e.folderName = std::move(folder);
    e.list.id = QStringLiteral("L1");
    e.list.name = list;
    return e;
}
} // namespace

TEST(LocationTitle, FollowsTheListThenTheWorkspaceThenInvitesAChoice)
{
    // The id "2" occurs twice so that the lookup has to settle on one: the first match, "Beta", is
    // expected.
    const std::vector<Workspace> loaded{{QStringLiteral("1"), QStringLiteral("Acme")},
                                        {QStringLiteral("2"), QStringLiteral("Beta")},
                                        {QStringLiteral("2"), QStringLiteral("Beta again")}};
    const ListEntry inFolder = entry(QStringLiteral("Product"), QStringLiteral("Design"), QStringLiteral("Backlog"));
    const ListEntry folderless = entry(QStringLiteral("Product"), std::nullopt, QStringLiteral("Backlog"));
    // QString() makes the folder present but empty, unlike std::nullopt above. Both separators
    // stay, and the outer spaces add to theirs: " Product " + " › " + "" + " › " + "Backlog ".
    const ListEntry untrimmed = entry(QStringLiteral(" Product "), QString(), QStringLiteral("Backlog "));
    const QString choose = QStringLiteral("Choose workspace and list…");
    struct Case
    {
        const char *name;
        // Points at the local entries above, which outlive the loop that reads them.
        const ListEntry *entry;
        std::optional<QString> workspaceID;
        std::vector<Workspace> workspaces;
        QString expected;
    };
    // The first case also sets a loaded workspace, "Acme", and its name must not appear, since the
    // list takes precedence.
    const std::vector<Case> cases{
        {"list in a folder", &inFolder, QStringLiteral("1"), loaded, QStringLiteral("Product › Design › Backlog")},
        {"list outside folders", &folderless, std::nullopt, {}, QStringLiteral("Product › Backlog")},
        {"names as stored, empty folder name kept", &untrimmed, std::nullopt, {}, QStringLiteral(" Product  ›  › Backlog ")},
        {"no list, loaded workspace", nullptr, QStringLiteral("2"), loaded, QStringLiteral("Beta")},
        {"no list, stale workspace id", nullptr, QStringLiteral("7"), loaded, choose},
        {"no list, workspaces not loaded", nullptr, QStringLiteral("1"), {}, choose},
        {"no list, no workspace", nullptr, std::nullopt, loaded, choose},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(locationTitle(c.entry, c.workspaceID, c.workspaces), c.expected) << c.name;
    }
}
