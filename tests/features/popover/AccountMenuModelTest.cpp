/*
 * Checks how stored accounts are named in the account menu, which of them counts as active and
 * what an avatar shows for them. The active account is found in two steps: first an id is chosen
 * from the signed-in user and the settings, then that id is looked up among the stored accounts,
 * and the help text is made from what the lookup returns. An id without a stored account therefore
 * ends in the general text. The functions under test take what they need as arguments, so the
 * cases share no state and can run in any order.
 */
#include "features/popover/AccountMenuModel.h"
#include "features/popover/AvatarInitials.h"

#include <gtest/gtest.h>

using namespace kestrik;

namespace {
// Address and initials are absent unless given. An absent address and an empty one lead to
// different titles, so the two must not be mixed up here.
StoredAccount account(std::int64_t id, QString name, std::optional<QString> email = std::nullopt,
                      std::optional<QString> initials = std::nullopt)
{
    StoredAccount a;
    a.id = id;
    a.displayName = std::move(name);
    a.email = std::move(email);
    a.initials = std::move(initials);
    return a;
}
} // namespace

TEST(AccountMenuModel, RowTitlesAddTheAddressOnlyWhenItSaysSomethingNew)
{
    EXPECT_EQ(AccountMenuModel::menuTitle(account(1, QStringLiteral("Ada"), QStringLiteral("ada@example.com"))),
              QStringLiteral("Ada (ada@example.com)"));
    EXPECT_EQ(AccountMenuModel::menuTitle(account(1, QStringLiteral("ada@example.com"), QStringLiteral("ada@example.com"))),
              QStringLiteral("ada@example.com"));
    EXPECT_EQ(AccountMenuModel::menuTitle(account(1, QStringLiteral("Ada"))), QStringLiteral("Ada"));
    EXPECT_EQ(AccountMenuModel::menuTitle(account(1, QStringLiteral("Ada"), QString())), QStringLiteral("Ada ()"))
        << "an empty address differs from the name and is shown as stored";
}

TEST(AccountMenuModel, TheSignedInUserWinsOverTheSettingsActiveAccount)
{
    // Id 2 is stored twice to show that the lookup takes the first match: "Bo", not "Bo
    // duplicate".
    const std::vector<StoredAccount> accounts{account(1, QStringLiteral("Ada")), account(2, QStringLiteral("Bo")),
                                              account(2, QStringLiteral("Bo duplicate"))};
    struct Case
    {
        const char *name;
        std::optional<std::int64_t> signedIn;
        std::optional<std::int64_t> settingsActive;
        std::optional<std::int64_t> expectedID;
        std::optional<QString> expectedName;
        QString expectedHelp;
    };
    const std::vector<Case> cases{
        {"validating or signed out: settings", std::nullopt, 1, 1, QStringLiteral("Ada"),
         QStringLiteral("Signed in as Ada — click to switch account")},
        {"signed in: the user", 2, 1, 2, QStringLiteral("Bo"), QStringLiteral("Signed in as Bo — click to switch account")},
        {"unknown id", 9, 1, 9, std::nullopt, QStringLiteral("Switch account")},
        {"nothing active", std::nullopt, std::nullopt, std::nullopt, std::nullopt, QStringLiteral("Switch account")},
    };
    for (const Case &c : cases) {
        // A signed-in id is kept even when no account has it: 9 stays 9 and does not fall back to
        // account 1 from the settings, so the lookup finds nothing.
        const auto id = AccountMenuModel::activeAccountID(c.signedIn, c.settingsActive);
        EXPECT_EQ(id, c.expectedID) << c.name;
        const auto active = AccountMenuModel::activeAccount(accounts, id);
        EXPECT_EQ(active ? std::optional<QString>(active->displayName) : std::nullopt, c.expectedName) << c.name;
        EXPECT_EQ(AccountMenuModel::helpText(active), c.expectedHelp) << c.name;
    }
    // The first argument is the active id, the second the one picked. Picking the active account
    // again must do nothing, while with none active any pick is a change.
    EXPECT_FALSE(AccountMenuModel::pickStartsSwitch(2, 2));
    EXPECT_TRUE(AccountMenuModel::pickStartsSwitch(2, 1));
    EXPECT_TRUE(AccountMenuModel::pickStartsSwitch(std::nullopt, 1));
}

TEST(AvatarInitials, StoredInitialsElseTheFirstTwoLettersInUpperCase)
{
    EXPECT_EQ(avatarInitials(account(1, QStringLiteral("ada lovelace"), std::nullopt, QStringLiteral("AL"))),
              QStringLiteral("AL"));
    // The letters are the first two of the whole name, not one from each word: "ada lovelace"
    // gives "AD". The "AL" above comes from the stored initials.
    EXPECT_EQ(avatarInitials(account(1, QStringLiteral("ada lovelace"))), QStringLiteral("AD"));
    EXPECT_EQ(avatarInitials(account(1, QStringLiteral("b"))), QStringLiteral("B"));
    EXPECT_EQ(avatarInitials(account(1, QString())), QString());
    // A letter outside the basic plane is one letter, not two halves.
    EXPECT_EQ(avatarInitials(account(1, QStringLiteral("𝒜bc"))), QStringLiteral("𝒜B"));
}
