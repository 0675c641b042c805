/*
 * Checks the location picker's decisions as plain functions of their arguments: what to show,
 * whether it is loading, which workspace is chosen and what an empty result says. The workspace
 * choice has two steps. initialPickerWorkspace picks an id without checking that it is loaded, and
 * pickerWorkspaceAfterChange replaces an id that the new workspaces lack.
 */
#include "features/popover/LocationPickerRules.h"

#include <gtest/gtest.h>

using namespace kestrik;

namespace {
const QString w1 = QStringLiteral("w1");
const QString w2 = QStringLiteral("w2");
// Left out of `two` on purpose of the cases below: it stands for an id that no loaded workspace
// has.
const QString w3 = QStringLiteral("w3");
const std::vector<Workspace> two{{w1, QStringLiteral("Acme")}, {w2, QStringLiteral("Beta")}};
} // namespace

TEST(LocationPickerRules, ContentStatePrecedence)
{
    struct Case
    {
        bool loading;
        bool error;
        bool rows;
        LocationPickerContent expected;
    };
    // Loading wins over an error, and an error over rows. The first case sets all three flags and
    // still expects loading.
    const std::vector<Case> cases{
        {true, true, true, LocationPickerContent::loading},
        {true, false, false, LocationPickerContent::loading},
        {false, true, true, LocationPickerContent::error}, // an error hides cached rows
        {false, true, false, LocationPickerContent::error},
        {false, false, false, LocationPickerContent::empty},
        {false, false, true, LocationPickerContent::rows},
    };
    for (const Case &c : cases) {
        // The three flags label a failing case, in the order of the struct's fields.
        EXPECT_EQ(locationPickerContent(c.loading, c.error, c.rows), c.expected)
            << c.loading << c.error << c.rows;
    }
}

TEST(LocationPickerRules, LoadingMeansWorkspacesOrTheChosenWorkspacesLists)
{
    EXPECT_TRUE(isLoadingLocations(true, {}, std::nullopt));
    EXPECT_TRUE(isLoadingLocations(false, {w1}, w1));
    EXPECT_FALSE(isLoadingLocations(false, {w2}, w1)) << "another workspace's load does not count";
    // With no workspace chosen, a load of some workspace's lists has nothing to count towards.
    EXPECT_FALSE(isLoadingLocations(false, {w1}, std::nullopt));
    EXPECT_FALSE(isLoadingLocations(false, {}, w1));
}

TEST(LocationPickerRules, InitialWorkspaceFirstPresentOfListPreferredRememberedLoaded)
{
    struct Case
    {
        const char *name;
        std::optional<QString> context, preferred, remembered;
        std::vector<Workspace> workspaces;
        std::optional<QString> expected;
    };
    // The order is context, preferred, remembered, then the first of the workspaces. An id that is
    // present wins even when it is not among them: w3 is returned although `two` holds just w1 and
    // w2.
    const std::vector<Case> cases{
        {"selected list's workspace first", w3, w2, w1, two, w3},
        {"then the preferred one", std::nullopt, w2, w1, two, w2},
        {"then the remembered list's", std::nullopt, std::nullopt, w3, two, w3},
        {"then the first loaded", std::nullopt, std::nullopt, std::nullopt, two, w1},
        {"else none", std::nullopt, std::nullopt, std::nullopt, {}, std::nullopt},
        {"a stale id is kept", std::nullopt, QStringLiteral("gone"), std::nullopt, two, QStringLiteral("gone")},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(initialPickerWorkspace(c.context, c.preferred, c.remembered, c.workspaces), c.expected) << c.name;
    }
}

TEST(LocationPickerRules, WorkspaceAfterTheWorkspacesChange)
{
    EXPECT_EQ(pickerWorkspaceAfterChange(w2, two), w2);
    // w3 is missing from `two`, so the choice falls back to the first workspace, w1. A choice that
    // is still there, as above, stays even when it is not the first.
    EXPECT_EQ(pickerWorkspaceAfterChange(w3, two), w1);
    EXPECT_EQ(pickerWorkspaceAfterChange(std::nullopt, two), w1);
    EXPECT_EQ(pickerWorkspaceAfterChange(w1, {}), std::nullopt);
}

TEST(LocationPickerRules, EmptyTextQuotesTheSearchAsTyped)
{
    EXPECT_EQ(emptyLocationsText(QString()), QStringLiteral("No lists in this workspace"));
    // Two spaces count as a typed search here, although locationQuery trims such text to nothing;
    // the quotes keep them visible.
    EXPECT_EQ(emptyLocationsText(QStringLiteral("  ")), QStringLiteral("No lists match “  ”"));
    EXPECT_EQ(emptyLocationsText(QStringLiteral("Zürich ")), QStringLiteral("No lists match “Zürich ”"));
}
