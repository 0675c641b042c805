// The desktop roads of accounts: a second account added, switched to and signed out, and a
// failed task, its file and its banner across a change of account.

#include "app/AccountsRoad.h"

#include "kestrik/AppInfo.h"
#include "support/SystemColors.h"

#include <QJsonDocument>

#include <gtest/gtest.h>

#include <ostream>
#include <string>

namespace kestrik::test {

TEST_F(AccountsRoad, ASecondAccountIsAddedSwitchedToAndBackAndTheActiveOneSignedOut)
{
    ASSERT_TRUE(waitForRequests("GET", "team", 1)) << "the stored account was not signed in";

    // "Add Account…" is the menu's row after the one account.
    ASSERT_NO_FATAL_FAILURE(chooseInAccountMenu(robinColor, 1));
    ASSERT_TRUE(waitForSettingsWindow()) << "Add Account… opened no settings window";
    EXPECT_FALSE(popoverGeometry().has_value()) << "the popover stayed open";
    shot(QStringLiteral("settings-opened"));

    // The window opens with the token field ready.
    std::size_t mark = fake().requests().size();
    type(secondToken);
    key(QStringLiteral("Return"));
    ASSERT_TRUE(waitForAccounts({7001, 7002}, 7002)) << "the second account was not added and made active";
    ASSERT_TRUE(spinUntil([&] { return requestsWith(secondToken, mark, "team") >= 1; }, stepLimit))
        << "the second account's workspaces were not loaded with its token";
    shot(QStringLiteral("second-account-added"));

    // Back to the first from the Account tab: Shift+Tab from the field passes the active
    // row's remove button, then the first row's, to its "Switch".
    mark = fake().requests().size();
    key(QStringLiteral("shift+Tab"));
    key(QStringLiteral("shift+Tab"));
    key(QStringLiteral("shift+Tab"));
    key(QStringLiteral("space"));
    ASSERT_TRUE(waitForAccounts({7001, 7002}, 7001)) << "Switch did not make the first account active";
    ASSERT_TRUE(spinUntil([&] { return requestsWith(token, mark, "team") >= 1; }, stepLimit));
    shot(QStringLiteral("switched-in-settings"));
    // Ctrl+W closes the window.
    key(QStringLiteral("ctrl+w"));
    ASSERT_TRUE(spinUntil([] { return !settingsWindow().has_value(); }, stepLimit)) << "Ctrl+W left the window open";

    // And to the second again from the popover's account menu (its second row).
    mark = fake().requests().size();
    ASSERT_NO_FATAL_FAILURE(chooseInAccountMenu(robinColor, 1));
    ASSERT_TRUE(waitForAccounts({7001, 7002}, 7002)) << "the account menu did not switch";
    ASSERT_TRUE(spinUntil([&] { return requestsWith(secondToken, mark, "team") >= 1; }, stepLimit));
    std::optional<QPoint> samAvatar;
    EXPECT_TRUE(spinUntil([&] { return (samAvatar = avatarInPopover(samColor)).has_value(); }, stepLimit))
        << "the popover does not show the second account";
    shot(QStringLiteral("switched-in-popover"));
    key(QStringLiteral("Escape"));
    ASSERT_TRUE(spinUntil([] { return !popoverGeometry().has_value(); }, stepLimit));

    // Sign the active one out: "Settings…" from the tray menu (its third row), then the
    // active row's remove button, just before the token field.
    ASSERT_NO_FATAL_FAILURE(openSettingsFromTrayMenu());
    mark = fake().requests().size();
    key(QStringLiteral("shift+Tab"));
    key(QStringLiteral("space"));
    ASSERT_TRUE(waitForAccounts({7001}, 7001)) << "removing the active account did not move to the other";
    ASSERT_TRUE(spinUntil([&] { return requestsWith(token, mark, "user") >= 1; }, stepLimit))
        << "the remaining account was not checked again";
    const QString left = DesktopDriver::run(QStringLiteral("secret-tool"),
                                            {QStringLiteral("lookup"), QStringLiteral("service"),
                                             QString::fromUtf8(appinfo::applicationId), QStringLiteral("account"),
                                             QStringLiteral("kestrik-token-7002")});
    EXPECT_TRUE(left.isEmpty()) << "the removed account's token is still in the keyring";
    shot(QStringLiteral("second-account-removed"));

    // Ctrl+, in the popover opens the settings too.
    key(QStringLiteral("ctrl+w"));
    ASSERT_TRUE(spinUntil([] { return !settingsWindow().has_value(); }, stepLimit));
    click(m_icon->center());
    ASSERT_FALSE(waitForPopover(QSize(380, 150)).isNull()) << "no popover";
    ASSERT_TRUE(spinUntil(popoverHasKeyboard, stepLimit)) << "the popover did not take the keyboard";
    key(QStringLiteral("ctrl+comma"));
    EXPECT_TRUE(waitForSettingsWindow()) << "Ctrl+, opened no settings window";
}

// A failure on show when the account is switched from the header's menu: the failure stays,
// with the file pasted behind it for the next task, and "Back to editing" brings back the
// failed task's own name with that file, which are then sent from the account switched to,
// into its remembered list.
class FailureAcrossASwitchRoad : public AccountsRoad
{
protected:
    FailureAcrossASwitchRoad()
    {
        // A second account stored by an earlier run, with the same list remembered.
        const QJsonObject stored = QJsonDocument::fromJson(
            R"({"accounts":[{"id":7001,"displayName":"Robin Baker","color":"#7b68ee","initials":"RB"},)"
            R"({"id":7002,"displayName":"Sam Rivera","color":"#e8590c","initials":"SR"}],)"
            R"("accountLocations":{"7002":{"workspaceID":"301","listID":"901","listName":"Maintenance",)"
            R"("pathDescription":"Operations"}}})").object();
        for (auto it = stored.begin(); it != stored.end(); ++it) {
            m_launchSettings.insert(it.key(), it.value());
        }
    }

    void beforeLaunch() override
    {
        ASSERT_NO_FATAL_FAILURE(storeSecret(QStringLiteral("kestrik-token-7002"), secondToken));
    }

    void scriptService() override
    {
        AccountsRoad::scriptService();
        // The task the failed one becomes once sent again.
        fake().on("POST", "task/86e20001/attachment", FakeReply::json(R"({"id":"a1","title":"Meter reading.png"})"));
    }

    QString pictureFileToCopy() { return savePictureToCopy(QStringLiteral("Meter reading.png"), copiedColor); }

    // A creation the service refuses, on show in the open popover, with a file pasted on it
    // for the next task.
    void failWithAFileKept()
    {
        const QString copied = pictureFileToCopy();
        ASSERT_FALSE(openPopoverWhenSignedIn().isNull()) << "no signed-in popover";
        ASSERT_TRUE(spinUntil(popoverHasKeyboard, stepLimit)) << "the popover did not take the keyboard";
        // The service refuses this name the first time.
        type(flakyName);
        key(QStringLiteral("ctrl+Return"));
        ASSERT_TRUE(waitForCreations(1));
        ASSERT_TRUE(spinUntil([&] { return markOnScreen(red).has_value(); }, stepLimit)) << "no failure";
        offerFileOnClipboard(copied);
        key(QStringLiteral("ctrl+v"));
        settle();
        shot(QStringLiteral("pasted-behind-the-failure"));
        ASSERT_TRUE(markOnScreen(red)) << "the failure is no longer on show";
        EXPECT_FALSE(thumbnailOnScreenOf(copiedColor)) << "the file shows over the failure";
    }

    // Once the second account is signed in with its remembered list open (requests from the
    // `mark`-th on): the failure is still on show; "Back to editing" brings the failed name
    // with the file, and both are sent, once, with the second account's token.
    void backToEditingAndSend(std::size_t mark)
    {
        const bool opened =
            spinUntil([&] { return requestsWith(secondToken, mark, "list/901/field") >= 1; }, stepLimit);
        settle();
        shot(QStringLiteral("failure-after-the-switch"));
        ASSERT_TRUE(opened) << "the other account's list was not opened; requests since the change:\n"
                            << requestsSince(mark);
        ASSERT_TRUE(markOnScreen(red)) << "the failure is no longer on show";

        // "Retry", then "Back to editing".
        const std::vector<QRect> buttons = buttonRowAtTheFoot();
        ASSERT_EQ(buttons.size(), 2u) << "no row of two buttons under the failure";
        ASSERT_NO_FATAL_FAILURE(press(QStringLiteral("Back to editing"), QStringLiteral("push button")));
        ASSERT_TRUE(spinUntil([&] { return !markOnScreen(red).has_value(); }, stepLimit)) << "the failure stayed";
        settle();
        shot(QStringLiteral("back-to-editing-after-the-switch"));
        EXPECT_TRUE(waitForThumbnailOf(copiedColor)) << "the file kept for the next task was dropped at the account change";
        ASSERT_TRUE(spinUntil(popoverHasKeyboard, stepLimit)) << "the popover did not take the keyboard";
        key(QStringLiteral("ctrl+Return"));
        ASSERT_TRUE(waitForCreations(2)) << "nothing sent: the failed task's name did not come back";
        EXPECT_EQ(m_service->createdNames(), (QStringList{flakyName, flakyName})) << "the failed task's text was lost";
        const std::vector<RecordedRequest> creations = fake().requestsTo("POST", "list/901/task");
        EXPECT_EQ(creations.back().header("Authorization").value_or(""), secondToken.toStdString());

        // The file goes with it, once, for the account switched to.
        ASSERT_TRUE(waitForRequests("POST", "task/86e20001/attachment", 1)) << "the pasted file was not sent";
        ASSERT_TRUE(spinUntil([&] { return popoverShowsMark(greenMark); }, stepLimit)) << "no task result";
        shot(QStringLiteral("created-with-the-file-after-the-switch"));
        const std::vector<RecordedRequest> uploads = fake().requestsTo("POST", "task/86e20001/attachment");
        ASSERT_EQ(uploads.size(), 1u);
        EXPECT_EQ(uploads.front().header("Authorization").value_or(""), secondToken.toStdString());
        ASSERT_EQ(uploads.front().multipartFiles.size(), 1u);
        const QImage sent =
            QImage::fromData(QByteArray::fromStdString(uploads.front().multipartFiles.front().second), "PNG");
        EXPECT_EQ(sent.size(), QSize(120, 90));
        EXPECT_EQ(sent.pixelColor(60, 45), copiedColor) << "another file was sent";
    }

    // The requests from the `from`-th on, one a line, with whose token each went.
    std::string requestsSince(std::size_t from)
    {
        const std::vector<RecordedRequest> all = fake().requests();
        std::string lines;
        for (std::size_t i = from; i < all.size(); ++i) {
            const std::string bearer = all[i].header("Authorization").value_or("");
            lines += all[i].method + " " + all[i].path + " "
                   + (bearer == secondToken.toStdString() ? "second" : bearer == token.toStdString() ? "first" : bearer)
                   + "\n";
        }
        return lines;
    }

    inline static const QColor copiedColor{0x14, 0x6E, 0x8C};
    const QColor red = SystemColors::red();
};

TEST_F(FailureAcrossASwitchRoad, BackToEditingAfterASwitchBringsTheFailedTasksNameAndTheFileKeptForIt)
{
    ASSERT_NO_FATAL_FAILURE(failWithAFileKept());

    // The header's account menu: the second row is the other account.
    const std::size_t mark = fake().requests().size();
    ASSERT_TRUE(spinUntil([&] { return avatarInPopover(robinColor).has_value(); }, stepLimit))
        << "no avatar of the active account in the popover";
    ASSERT_NO_FATAL_FAILURE(openAccountMenu());
    key(QStringLiteral("Down"));
    key(QStringLiteral("Down"));
    key(QStringLiteral("Return"));
    ASSERT_TRUE(waitForAccounts({7001, 7002}, 7002)) << "the account menu did not switch";
    ASSERT_NO_FATAL_FAILURE(backToEditingAndSend(mark));
}

// The other ways from one account to the next, in the settings window: the active account
// removed (the other stored one takes over), or the only one removed, which signs out, and a
// token of another user pasted there. The failure, its file and its "Back to editing" cross
// them as they cross a switch.
enum class AccountChange { activeOneRemoved, signedOutAndInAsAnother };

void PrintTo(AccountChange change, std::ostream *out)
{
    *out << (change == AccountChange::activeOneRemoved ? "the active account removed"
                                                       : "signed out and in as another user");
}

class FailureAcrossAnAccountChange : public FailureAcrossASwitchRoad,
                                     public ::testing::WithParamInterface<AccountChange>
{
protected:
    FailureAcrossAnAccountChange()
    {
        if (GetParam() == AccountChange::signedOutAndInAsAnother) {
            // The first account alone is stored; the second user's token is pasted later.
            m_launchSettings.insert(
                QStringLiteral("accounts"),
                QJsonDocument::fromJson(R"([{"id":7001,"displayName":"Robin Baker","color":"#7b68ee","initials":"RB"}])")
                    .array());
        }
    }
};

TEST_P(FailureAcrossAnAccountChange, BackToEditingBringsTheFailedTasksNameAndTheFileKeptForIt)
{
    ASSERT_NO_FATAL_FAILURE(failWithAFileKept());
    ASSERT_NO_FATAL_FAILURE(openSettingsFromTrayMenu());
    const std::size_t mark = fake().requests().size();
    if (GetParam() == AccountChange::activeOneRemoved) {
        // From the token field back past the second row's remove and "Switch" to the first
        // (active) row's remove button.
        key(QStringLiteral("shift+Tab"));
        key(QStringLiteral("shift+Tab"));
        key(QStringLiteral("shift+Tab"));
        shot(QStringLiteral("remove-the-active-account"));
        key(QStringLiteral("space"));
        ASSERT_TRUE(waitForAccounts({7002}, 7002)) << "removing the active account did not move to the other";
    } else {
        // The one account's remove button, just before the token field.
        key(QStringLiteral("shift+Tab"));
        key(QStringLiteral("space"));
        ASSERT_TRUE(waitForAccounts({}, -1)) << "removing the only account did not sign out";
        shot(QStringLiteral("signed-out"));
        // The field takes the keyboard once the row is gone.
        type(secondToken);
        key(QStringLiteral("Return"));
        ASSERT_TRUE(waitForAccounts({7002}, 7002)) << "the pasted token did not sign the other user in";
    }
    key(QStringLiteral("ctrl+w"));
    ASSERT_TRUE(spinUntil([] { return !settingsWindow().has_value(); }, stepLimit)) << "Ctrl+W left the window open";
    click(m_icon->center());
    ASSERT_FALSE(waitForPopover(QSize(380, 150)).isNull()) << "no popover";
    ASSERT_NO_FATAL_FAILURE(backToEditingAndSend(mark));
}

INSTANTIATE_TEST_SUITE_P(Roads, FailureAcrossAnAccountChange,
                         ::testing::Values(AccountChange::activeOneRemoved, AccountChange::signedOutAndInAsAnother),
                         [](const ::testing::TestParamInfo<AccountChange> &info) {
                             return info.param == AccountChange::activeOneRemoved ? "TheActiveAccountRemoved"
                                                                                  : "SignedOutAndInAsAnother";
                         });

// A signed-in launch with no notification service on the desktop, whose first account is
// signed out and another signed in from the Account tab.
class BannerAcrossASignOutRoad : public AccountsRoad
{
protected:
    // The height of the banner at the top of the open popover: the rows down its left margin
    // drawn in the banner's tint, which the popover's own background below it is not.
    int bannerHeight() const
    {
        const std::optional<QRect> popover = popoverGeometry();
        if (!popover) {
            return 0;
        }
        const QImage screen = lookAtScreen();
        const QPoint start = popover->topLeft() + QPoint(6, 6);
        const QColor tint = screen.pixelColor(start);
        int y = start.y();
        while (y < popover->bottom() && !differ(screen.pixelColor(start.x(), y), tint)) {
            ++y;
        }
        return y - popover->top();
    }
};

// A task sent to the background fails with no notification service: the banner offers it.
// The account is signed out from the Account tab (its only row's remove button), and another
// signed in there: the popover offers nothing of the first account's. Once the first account
// is signed in again, the banner offers its failure, and Retry sends it with its token.
TEST_F(BannerAcrossASignOutRoad, AFailureWaitsForItsAccountAndItsRetrySendsWithIt)
{
    ASSERT_FALSE(openPopoverWhenSignedIn().isNull()) << "no signed-in popover";
    ASSERT_TRUE(spinUntil(popoverHasKeyboard, stepLimit)) << "the popover did not take the keyboard";
    const std::optional<QRect> composer = settledPopoverGeometry();
    ASSERT_TRUE(composer);
    // The service refuses this name the first time.
    type(flakyName);
    m_service->createGate().close();
    key(QStringLiteral("ctrl+Return"));
    ASSERT_TRUE(waitForCreations(1));
    settle();
    // "Create New Task" has the keyboard: the job goes on in the background.
    key(QStringLiteral("Return"));
    ASSERT_TRUE(waitForPopoverGeometry(*composer)) << "the job did not go to the background";
    m_service->createGate().open();
    ASSERT_TRUE(spinUntil([&] { return popoverShowsMark(redMark, 40); }, stepLimit)) << "no failure on the banner";
    shot(QStringLiteral("failure-on-the-banner"));
    key(QStringLiteral("Escape"));
    ASSERT_TRUE(spinUntil([] { return !popoverGeometry().has_value(); }, stepLimit));

    // Signed out: the only row's remove button is just before the token field, which then
    // has the keyboard for the other account's token.
    ASSERT_NO_FATAL_FAILURE(openSettingsFromTrayMenu());
    key(QStringLiteral("shift+Tab"));
    key(QStringLiteral("space"));
    ASSERT_TRUE(waitForAccounts({}, -1)) << "the account was not signed out";
    std::size_t mark = fake().requests().size();
    type(secondToken);
    key(QStringLiteral("Return"));
    ASSERT_TRUE(waitForAccounts({7002}, 7002)) << "the other account was not signed in";
    ASSERT_TRUE(spinUntil([&] { return requestsWith(secondToken, mark, "team") >= 1; }, stepLimit));
    key(QStringLiteral("ctrl+w"));
    ASSERT_TRUE(spinUntil([] { return !settingsWindow().has_value(); }, stepLimit));

    click(m_icon->center());
    ASSERT_FALSE(waitForPopover(QSize(380, 150)).isNull()) << "no popover";
    ASSERT_TRUE(settledPopoverGeometry());
    shot(QStringLiteral("the-other-account"));
    EXPECT_FALSE(popoverShowsMark(redMark, 40)) << "the banner offers the signed-out account's task";
    // The header, at the top once no banner stands above it.
    EXPECT_TRUE(spinUntil([&] { return avatarInPopover(samColor).has_value(); }, stepLimit))
        << "the popover does not show the other account";
    key(QStringLiteral("Escape"));
    ASSERT_TRUE(spinUntil([] { return !popoverGeometry().has_value(); }, stepLimit));

    // The first account signed in again, from the Account tab's token field.
    ASSERT_NO_FATAL_FAILURE(openSettingsFromTrayMenu());
    mark = fake().requests().size();
    type(token);
    key(QStringLiteral("Return"));
    ASSERT_TRUE(waitForAccounts({7002, 7001}, 7001)) << "the first account was not signed in again";
    ASSERT_TRUE(spinUntil([&] { return requestsWith(token, mark, "team") >= 1; }, stepLimit));
    key(QStringLiteral("ctrl+w"));
    ASSERT_TRUE(spinUntil([] { return !settingsWindow().has_value(); }, stepLimit));

    click(m_icon->center());
    ASSERT_FALSE(waitForPopover(QSize(380, 150)).isNull()) << "no popover";
    ASSERT_TRUE(spinUntil([&] { return popoverShowsMark(redMark, 40); }, stepLimit))
        << "the failure did not come back with its account";
    const std::optional<QRect> withBanner = settledPopoverGeometry();
    ASSERT_TRUE(withBanner);
    shot(QStringLiteral("failure-back-on-the-banner"));
    const int height = bannerHeight();
    ASSERT_GT(height, 40) << "no banner found at the popover's top";
    ASSERT_NO_FATAL_FAILURE(press(QStringLiteral("Retry"), QStringLiteral("push button")));
    ASSERT_TRUE(waitForCreations(2)) << "the banner's Retry sent nothing";
    EXPECT_EQ(m_service->createdNames(), (QStringList{flakyName, flakyName}));
    const std::vector<RecordedRequest> creations = fake().requestsTo("POST", "list/901/task");
    EXPECT_EQ(creations.back().header("Authorization").value_or(""), token.toStdString()) << "sent for another account";
}

} // namespace kestrik::test
