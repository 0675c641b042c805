/*
 * Drives the whole popover view against a test harness and checks what the user sees and what
 * reaches the application state. A typical test changes the state or clicks a control, lets the
 * fixture settle the pending events, then looks up the current face again, since a change of
 * sign-in state replaces the face widget. Network replies, stored tokens and keyring failures come
 * from the harness, so a test prepares them before the step that needs them. Several tests also
 * save pictures of the faces they reach.
 */
#include "app/AppStateHarness.h"
#include "kestrik/AppInfo.h"
#include "features/popover/SignInRules.h"
#include "views/WebLinkOpener.h"
#include "views/accounts/AccountSwitcherMenu.h"
#include "views/popover/BackgroundJobResultBanner.h"
#include "views/popover/CapturePopoverView.h"
#include "views/popover/ComposeModePicker.h"
#include "views/popover/ComposeTabPicker.h"
#include "views/popover/KeyringUnavailableView.h"
#include "views/popover/LocationButton.h"
#include "views/popover/OnboardingView.h"
#include "views/popover/OverlayHost.h"
#include "views/popover/SignedInPopoverView.h"

#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

#include <algorithm>

using namespace kestrik;
using namespace kestrik::views;
using namespace kestrik::test;

namespace {

// Builds a user whose name follows from the id, so user 42 is "user42". The other fields keep
// their defaults.
KSUser user(std::int64_t id)
{
    KSUser u;
    u.id = id;
    u.username = QStringLiteral("user%1").arg(id);
    return u;
}

// The email and colour are optional, and passing std::nullopt stores an account without them, as
// the fixture does for the second account's colour.
StoredAccount account(std::int64_t id, QString name, std::optional<QString> email, std::optional<QString> color)
{
    StoredAccount a;
    a.id = id;
    a.displayName = std::move(name);
    a.email = std::move(email);
    a.color = std::move(color);
    return a;
}

// Renders the widget into a PNG in the configured folder, which is created when absent. A picture
// of the same name is overwritten, so each call needs its own name. The pictures are for looking
// at: nothing compares them, and one that cannot be written does not fail the test.
void saveShot(QWidget &widget, const QString &name)
{
    const QString folder = QStringLiteral(KESTRIK_SHOTS_DIR);
    QDir().mkpath(folder);
    widget.grab().save(folder + QLatin1Char('/') + name + QStringLiteral(".png"));
}

// Gives each test a fresh harness, two stored accounts with the first one active, and a shown
// popover in the signed-out state. settingsOpened counts calls of the callback handed to the view,
// which stands in for opening the settings window.
struct PopoverFixture : ::testing::Test
{
    AppStateHarness h;
    int settingsOpened = 0;
    std::unique_ptr<CapturePopoverView> root;

    void SetUp() override
    {
        // The accounts are stored before the view is built, so its first face already sees them.
        // The second account's name equals its email, which the account menu test uses to check
        // that such a row shows it only once.
        h.state->settings().mutate([](AppSettings &s) {
            s.accounts = {account(1, QStringLiteral("Ada Lovelace"), QStringLiteral("ada@example.com"),
                                  QStringLiteral("#7B68EE")),
                          account(2, QStringLiteral("bo@example.com"), QStringLiteral("bo@example.com"), std::nullopt)};
            s.activeAccountID = 1;
        });
        root = std::make_unique<CapturePopoverView>(*h.state, [this] { ++settingsOpened; });
        root->show();
        QApplication::processEvents();
    }
    // The view was built on the harness's state, so it is destroyed while the harness still
    // exists.
    void TearDown() override { root.reset(); }

    // Returns null on any face other than the signed-in one. The result belongs to the current
    // face, so call this again after a sign-in state change instead of keeping the pointer.
    SignedInPopoverView *signedIn() { return qobject_cast<SignedInPopoverView *>(root->faceWidget()); }
    // Brings the popover to rest after a change. Plain event processing leaves deleteLater()
    // requests pending here, so they are sent explicitly; otherwise replaced widgets would still
    // be found as children. The size is adjusted last, once only the current widgets take part in
    // the layout.
    void settle()
    {
        QApplication::processEvents();
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        root->adjustSize();
    }
};

} // namespace

TEST_F(PopoverFixture, OneFacePerSignInStateAndNothingAroundIt)
{
    // A stored background result must not show before sign-in.
    h.state->setLastBackgroundJobResult(BackgroundJobResult{BackgroundJobResult::BulkSuccess{3}});

    ASSERT_EQ(root->face(), PopoverFace::signIn);
    EXPECT_NE(qobject_cast<OnboardingView *>(root->faceWidget()), nullptr);
    EXPECT_EQ(root->findChild<BackgroundJobResultBanner *>(), nullptr);
    settle();
    EXPECT_EQ(root->width(), 360);
    saveShot(*root, QStringLiteral("face-signed-out"));

    // The state is set directly, without a token or a request, which holds the popover on the
    // connecting face for as long as the test needs it.
    h.state->setAuthState(AuthState::validating());
    settle();
    ASSERT_EQ(root->face(), PopoverFace::connecting);
    EXPECT_EQ(root->size(), QSize(380, 160));
    EXPECT_EQ(root->findChild<BackgroundJobResultBanner *>(), nullptr);
    EXPECT_EQ(root->findChild<LocationButton *>(), nullptr);
    // Comparing the complete list of label texts proves that this one line is there and that no
    // other label is on the face.
    QStringList texts;
    for (const QLabel *label : root->faceWidget()->findChildren<QLabel *>()) {
        texts << label->text();
    }
    EXPECT_EQ(texts, QStringList{QStringLiteral("Connecting to Kestrik…")});
    saveShot(*root, QStringLiteral("face-connecting"));

    h.state->setAuthState(AuthState::signedIn(user(1)));
    settle();
    ASSERT_EQ(root->face(), PopoverFace::signedIn);
    ASSERT_NE(signedIn(), nullptr);
    EXPECT_EQ(root->width(), 380);
    // The result stored before sign-in was kept, not dropped: the banner appears now although
    // nothing set it again.
    ASSERT_NE(signedIn()->banner(), nullptr);
    EXPECT_LT(signedIn()->banner()->geometry().bottom(), signedIn()->locationButton()->mapTo(signedIn(), QPoint()).y())
        << "the banner stands above the header";
    saveShot(*root, QStringLiteral("face-signed-in-with-banner"));

    h.state->setLastBackgroundJobResult(std::nullopt);
    settle();
    saveShot(*root, QStringLiteral("face-signed-in"));

    h.state->setAuthState(AuthState::signedOut());
    settle();
    // Looked up again because the signed-in face stood in between, so this is not the view from
    // the start of the test.
    auto *onboarding = qobject_cast<OnboardingView *>(root->faceWidget());
    ASSERT_NE(onboarding, nullptr);
    EXPECT_TRUE(onboarding->tokenField()->text().isEmpty()) << "a new sign-in view starts empty";
}

// While the settings cannot be saved the popover says why, on the signed-in face under the
// result banner and above the header, on the sign-in face a sign-out leads to (the account
// would be back at the next start) and on the face of a keyring that can't be read, until a
// change is written again.
TEST_F(PopoverFixture, SettingsThatCannotBeSavedAreSaidOnEveryFaceUntilAWriteSucceeds)
{
    h.state->setAuthState(AuthState::signedIn(user(1)));
    settle();
    // Searches the current face at every call. Each of the faces visited below has its own label
    // under this object name, and a stored pointer would dangle after the first change of face.
    const auto line = [this] { return root->faceWidget()->findChild<QLabel *>(QStringLiteral("settingsSaveError")); };
    ASSERT_NE(line(), nullptr) << "the signed-in face has no line for it";
    // The label exists while there is nothing to report, and is merely hidden.
    EXPECT_FALSE(line()->isVisible());

    // Blocks the folder that holds the settings file, so the next write fails. The check after it
    // stops the test if the blocking did not work, because the mutate below would then save
    // normally.
    BlockedFolder blocked(QFileInfo(h.state->settings().fileURL()).path());
    ASSERT_TRUE(blocked.blocked());
    // Any change will do here. It is the attempt to write it that fails and brings up the line.
    h.state->settings().mutate([](AppSettings &s) { s.showDueCountBadge = true; });
    h.state->setLastBackgroundJobResult(BackgroundJobResult{BackgroundJobResult::BulkSuccess{3}});
    settle();
    const QString text = QStringLiteral("Couldn't save your settings: Not a directory.");
    ASSERT_TRUE(line()->isVisible());
    EXPECT_EQ(line()->text(), text);
    // Wrapped text needs more height the narrower the label is, so the label's actual height is
    // compared with what its actual width requires.
    EXPECT_GE(line()->height(), line()->heightForWidth(line()->width())) << "the text is cut off";
    EXPECT_EQ(root->width(), 380);
    // The three widgets may have different parents, so their positions are compared in the
    // popover's coordinates. The expected order from top to bottom is banner, error line, header.
    const int top = line()->mapTo(root.get(), QPoint()).y();
    EXPECT_GT(top, signedIn()->banner()->mapTo(root.get(), QPoint()).y());
    EXPECT_LT(top + line()->height(), signedIn()->locationButton()->mapTo(root.get(), QPoint()).y());
    saveShot(*root, QStringLiteral("face-signed-in-settings-not-saved"));

    h.state->setAuthState(AuthState::signedOut());
    settle();
    ASSERT_NE(qobject_cast<OnboardingView *>(root->faceWidget()), nullptr);
    ASSERT_NE(line(), nullptr) << "the sign-in face has no line for it";
    ASSERT_TRUE(line()->isVisible());
    EXPECT_EQ(line()->text(), text);
    EXPECT_GE(line()->height(), line()->heightForWidth(line()->width())) << "the text is cut off";
    EXPECT_EQ(root->width(), 360);
    saveShot(*root, QStringLiteral("face-signed-out-settings-not-saved"));

    // The face of a keyring that can't give the token says it as well.
    h.secrets->failFindsWith(platform::SecretStatus(2, QStringLiteral("the keyring is locked"), true));
    // Reading the stored token now fails, and that failure is what leads to the keyring face. The
    // settings error comes from the earlier write and must survive this change of face too.
    runTask(h.state->retryStoredToken());
    settle();
    ASSERT_NE(qobject_cast<KeyringUnavailableView *>(root->faceWidget()), nullptr);
    ASSERT_NE(line(), nullptr) << "the keyring's face has no line for it";
    ASSERT_TRUE(line()->isVisible());
    EXPECT_EQ(line()->text(), text);
    EXPECT_GE(line()->height(), line()->heightForWidth(line()->width())) << "the text is cut off";
    saveShot(*root, QStringLiteral("face-keyring-settings-not-saved"));
    // Clears the failure set above, so later token lookups work again.
    h.secrets->failFindsWith(0);

    blocked.lift();
    // Unblocking the folder does not remove the line by itself. A new change has to be written
    // successfully, and setting the flag back to false provides one.
    h.state->settings().mutate([](AppSettings &s) { s.showDueCountBadge = false; });
    settle();
    EXPECT_FALSE(line()->isVisible());
}

TEST_F(PopoverFixture, HeaderNamesTheSelectedListOrInvitesAChoice)
{
    h.signIn(QStringLiteral("ks_alpha"));
    settle();
    ASSERT_NE(signedIn(), nullptr);
    // Signed in with workspace w1 loaded and nothing selected: the workspace's name.
    EXPECT_EQ(signedIn()->locationButton()->text(), QStringLiteral("Acme"));
    // A list inside a folder is named by its full path, three parts here. The list selected next
    // sits directly in its space and gives two.
    h.select(QStringLiteral("w1"), QStringLiteral("A"));
    // The text is checked without settling first: the header must follow the selection at once.
    EXPECT_EQ(signedIn()->locationButton()->text(), QStringLiteral("Product › Roadmap › Q1"));
    h.select(QStringLiteral("w1"), QStringLiteral("L1"));
    EXPECT_EQ(signedIn()->locationButton()->text(), QStringLiteral("Product › Backlog"));
    settle();
    saveShot(*root, QStringLiteral("face-signed-in-with-list"));

    // The picker opens inside the popover, below the header, and an outside click closes it.
    QTest::mouseClick(signedIn()->locationButton(), Qt::LeftButton);
    // The open state is held in the signed-in view and the picker itself in the overlay host. Both
    // are checked here and again after the close, since one without the other would leave the
    // button out of step with what is shown.
    EXPECT_TRUE(signedIn()->showLocationPicker());
    QWidget *picker = root->overlayHost()->topOverlay();
    ASSERT_NE(picker, nullptr);
    EXPECT_GT(picker->mapTo(root.get(), QPoint()).y(), signedIn()->locationButton()->mapTo(root.get(), QPoint()).y());
    // The click goes to the layer around the picker, near its corner and so outside the picker.
    QTest::mouseClick(picker->parentWidget(), Qt::LeftButton, {}, QPoint(2, 2));
    EXPECT_FALSE(signedIn()->showLocationPicker());
    EXPECT_FALSE(root->overlayHost()->hasOverlay());
}

TEST_F(PopoverFixture, BannerPerOutcomeWithRetryAndDismiss)
{
    h.state->setAuthState(AuthState::signedIn(user(1)));
    settle();
    const QUuid id = QUuid::createUuid();
    using R = BackgroundJobResult;
    // One outcome with the expected presence of a retry button. The name labels failures and
    // becomes part of the picture's file name.
    struct Case
    {
        const char *name;
        R::Outcome outcome;
        bool retry;
    };
    // Retry depends on having a job id to retry, not only on the kind of outcome. The two partial
    // bulk results show this: both have the numbers 4 and 1, but only the one with an id offers
    // the button.
    const std::vector<Case> cases{
        {"success", R::Success{QStringLiteral("Fix login"), std::nullopt}, false},
        {"upload failure", R::UploadPartialFailure{QStringLiteral("Fix login"), std::nullopt, 1, std::nullopt, id}, true},
        {"creation failed", R::CreateFailed{QStringLiteral("Fix login"), QStringLiteral("Server error"), id}, true},
        {"bulk success", R::BulkSuccess{1}, false},
        {"bulk partial with retry", R::BulkPartial{4, 1, id}, true},
        {"bulk partial without retry", R::BulkPartial{4, 1, std::nullopt}, false},
    };
    for (const Case &c : cases) {
        // Each round starts without a banner, because the previous one ended by clearing its
        // result.
        h.state->setLastBackgroundJobResult(R{c.outcome});
        settle();
        BackgroundJobResultBanner *banner = signedIn()->banner();
        ASSERT_NE(banner, nullptr) << c.name;
        // The expected content comes from the same function for the same outcome, so this checks
        // that the banner shows the current result, not the wording itself.
        EXPECT_EQ(banner->content(), bannerContent(R{c.outcome})) << c.name;
        EXPECT_EQ(banner->retryButton() != nullptr, c.retry) << c.name;
        EXPECT_EQ(banner->dismissButton()->accessibleName(), QStringLiteral("Dismiss"));
        // Spaces become hyphens, so "upload failure" is saved as "banner-upload-failure.png".
        saveShot(*signedIn(), QStringLiteral("banner-") + QString::fromLatin1(c.name).replace(QLatin1Char(' '), QLatin1Char('-')));
        // Retry (for an id the queue no longer holds: it does nothing) and dismiss both clear it.
        QTest::mouseClick(c.retry ? static_cast<QAbstractButton *>(banner->retryButton()) : banner->dismissButton(),
                          Qt::LeftButton);
        EXPECT_FALSE(h.state->lastBackgroundJobResult().has_value()) << c.name;
        settle();
        EXPECT_EQ(signedIn()->banner(), nullptr) << c.name;
    }
}

TEST_F(PopoverFixture, TabSwitchIgnoresTheSelectedSegmentAndReloadsTasks)
{
    // The reply is registered before sign-in, so that any request for tasks finds an answer,
    // including one sent too early, which the check for no requests below would then reveal.
    h.fake.on("GET", "team/9001/task",
              FakeReply::json(R"({"tasks":[{"id":"t1","name":"Water the plants"}],"last_page":true})"));
    // Reads the recorded requests afresh at each call, so the same expression serves before and
    // after a click.
    const auto taskRequests = [&] { return h.fake.requestsTo("GET", "team/9001/task"); };
    int badges = 0;
    h.state->setUpdateBadge([&] { ++badges; });
    h.state->settings().mutate([](AppSettings &s) { s.preferredWorkspaceID = QStringLiteral("9001"); });
    // The token is stored and made active before the state says signed in, since the task request
    // needs it. Setting the state directly skips the sign-in requests, so only the tab's own
    // traffic is recorded.
    h.storeToken(42, "ks_alpha");
    h.state->tokenProvider()->setActiveToken(h.state->tokenProvider()->readToken(42));
    h.state->setAuthState(AuthState::signedIn(user(42)));
    settle();
    ComposeTabPicker *tabs = signedIn()->tabPicker();
    EXPECT_TRUE(tabs->segmentButton(0)->isChecked());
    EXPECT_FALSE(signedIn()->modePicker()->isHidden());

    // Created after sign-in, so the spy counts only changes caused by the clicks that follow.
    QSignalSpy tabChanges(h.state.get(), &AppState::activeTabChanged);
    QTest::mouseClick(tabs->segmentButton(0), Qt::LeftButton);
    EXPECT_EQ(tabChanges.count(), 0);
    EXPECT_TRUE(tabs->segmentButton(0)->isChecked()) << "a click does not toggle the selected segment off";
    EXPECT_TRUE(taskRequests().empty());

    QTest::mouseClick(tabs->segmentButton(1), Qt::LeftButton);
    EXPECT_EQ(h.state->activeTab(), PopoverTab::myDay);
    EXPECT_TRUE(tabs->segmentButton(1)->isChecked());
    EXPECT_FALSE(tabs->segmentButton(0)->isChecked());
    EXPECT_TRUE(signedIn()->modePicker()->isHidden()) << "no mode switch on the Tasks tab";
    EXPECT_EQ(signedIn()->content()->objectName(), QStringLiteral("myDayView"));
    // The signed-in user's own open tasks of the active workspace, asked for once for the
    // switch's count and the tab's list; the badge is redrawn once each has them.
    ASSERT_TRUE(spinUntil([&] { return badges == 2; }));
    ASSERT_EQ(taskRequests().size(), 1u);
    for (const RecordedRequest &request : taskRequests()) {
        const auto &query = request.queryItems;
        // The assignee filter carries the signed-in user's id, 42. The check after it proves that
        // the request is not narrowed to particular lists.
        EXPECT_NE(std::find(query.begin(), query.end(), std::pair<std::string, std::string>("assignees[]", "42")),
                  query.end());
        EXPECT_EQ(
            std::count_if(query.begin(), query.end(), [](const auto &item) { return item.first == "list_ids[]"; }), 0);
    }
    ASSERT_EQ(h.state->myDay()->tasks().size(), 1u);
    settle();
    saveShot(*root, QStringLiteral("face-signed-in-tasks-tab"));

    // First the tab that is already selected, then back to Create. The total must stay at the one
    // request made by the first switch.
    QTest::mouseClick(tabs->segmentButton(1), Qt::LeftButton);
    QTest::mouseClick(tabs->segmentButton(0), Qt::LeftButton);
    settle();
    EXPECT_EQ(taskRequests().size(), 1u) << "neither the selected tab nor Create reloads";
    EXPECT_EQ(h.state->activeTab(), PopoverTab::compose);

    // A submission shown in the popover hides the mode switch and replaces the composer.
    h.state->setForegroundSubmit(ForegroundSubmitSession{QUuid::createUuid(), QStringLiteral("Fix login"),
                                                         ForegroundSubmitPhase::creating()});
    settle();
    EXPECT_TRUE(signedIn()->modePicker()->isHidden());
    EXPECT_EQ(signedIn()->shownComposeContent(), ComposeContent::progress);
    // Ending the submission brings the mode switch and the composer back, because the Create tab
    // is still active.
    h.state->setForegroundSubmit(std::nullopt);
    settle();
    EXPECT_FALSE(signedIn()->modePicker()->isHidden());
    EXPECT_EQ(signedIn()->content()->objectName(), QStringLiteral("composer"));
}

TEST_F(PopoverFixture, ModeSwitchLeavesBulkModeAndDiscardsTheBulkText)
{
    h.state->setAuthState(AuthState::signedIn(user(1)));
    settle();
    ComposeModePicker *mode = signedIn()->modePicker();
    EXPECT_EQ(mode->accessibleName(), QStringLiteral("Compose mode"));
    EXPECT_EQ(mode->segmentButton(0)->toolTip(), QStringLiteral("Single task"));
    EXPECT_EQ(mode->segmentButton(1)->toolTip(), QStringLiteral("Multiple tasks — one per line"));

    QSignalSpy modeChanges(h.state.get(), &AppState::isBulkModeChanged);
    QSignalSpy lineChanges(h.state.get(), &AppState::bulkLinesChanged);
    // Clicking the selected mode must not count as leaving bulk mode, or it would discard the bulk
    // text. The sum of both signal counts is 0 only if neither was sent.
    QTest::mouseClick(mode->segmentButton(0), Qt::LeftButton);
    EXPECT_EQ(modeChanges.count() + lineChanges.count(), 0) << "single mode is already on";

    h.state->setBulkLines(QStringLiteral("kept from before"));
    lineChanges.clear();
    QTest::mouseClick(mode->segmentButton(1), Qt::LeftButton);
    EXPECT_TRUE(h.state->isBulkMode());
    EXPECT_EQ(h.state->bulkLines(), QStringLiteral("kept from before")) << "entering bulk mode touches no text";
    EXPECT_TRUE(mode->segmentButton(1)->isChecked());
    // The second click on the bulk segment changes nothing, so the count stays at 1 from the click
    // that entered the mode.
    QTest::mouseClick(mode->segmentButton(1), Qt::LeftButton);
    EXPECT_EQ(modeChanges.count(), 1);

    h.state->setBulkLines(QStringLiteral("one\ntwo"));
    // Only the way from bulk to single clears the text. The two lines set just before make sure
    // that there is something to discard.
    QTest::mouseClick(mode->segmentButton(0), Qt::LeftButton);
    EXPECT_FALSE(h.state->isBulkMode());
    EXPECT_TRUE(h.state->bulkLines().isEmpty());
    EXPECT_TRUE(mode->segmentButton(0)->isChecked());
}

TEST_F(PopoverFixture, AccountMenuRowsFollowTheSignInState)
{
    h.state->setAuthState(AuthState::signedIn(user(1)));
    settle();
    AccountSwitcherMenu *button = signedIn()->accountMenu();
    EXPECT_EQ(button->accessibleName(), QStringLiteral("Switch Kestrik account"));
    EXPECT_EQ(button->toolTip(), QStringLiteral("Signed in as Ada Lovelace — click to switch account"));

    // Each row and whether it carries the check mark. No row is a check box: the others
    // would show an empty one.
    const auto rows = [&] {
        Q_EMIT button->accountMenu()->aboutToShow();
        std::vector<std::pair<QString, bool>> result;
        for (QAction *action : button->accountMenu()->actions()) {
            EXPECT_FALSE(action->isCheckable()) << action->text().toStdString();
            result.emplace_back(action->isSeparator() ? QStringLiteral("---") : action->text(), !action->icon().isNull());
        }
        return result;
    };
    using Rows = std::vector<std::pair<QString, bool>>;
    // The first account shows its name with the email in brackets. The second has the same text
    // for both, so it appears once and without brackets.
    EXPECT_EQ(rows(), (Rows{{QStringLiteral("Ada Lovelace (ada@example.com)"), true},
                            {QStringLiteral("bo@example.com"), false},
                            {QStringLiteral("---"), false},
                            {QStringLiteral("Add Account…"), false}}));

    // Once signed in as the second user the mark follows the user, not the settings.
    h.state->setAuthState(AuthState::signedIn(user(2)));
    // The settings still name account 1 as active here, so a mark taken from them would stay on
    // the first row.
    EXPECT_EQ(rows()[1], (std::pair{QStringLiteral("bo@example.com"), true}));
    EXPECT_FALSE(rows()[0].second);
    EXPECT_EQ(button->toolTip(), QStringLiteral("Signed in as bo@example.com — click to switch account"));

    // The active row starts no switch.
    QSignalSpy authChanges(h.state.get(), &AppState::authStateChanged);
    Q_EMIT button->accountMenu()->aboutToShow();
    // Row 1 is the second account, which is the signed-in one by now. Events are processed before
    // counting, so a switch started with a delay would show up as well.
    button->accountMenu()->actions().at(1)->trigger();
    QApplication::processEvents();
    EXPECT_EQ(authChanges.count(), 0);

    // "Add Account…" closes the popover and opens the settings window.
    const int closedBefore = h.popover.closed;
    Q_EMIT button->accountMenu()->aboutToShow();
    button->accountMenu()->actions().last()->trigger();
    EXPECT_EQ(h.popover.closed, closedBefore + 1);
    EXPECT_EQ(settingsOpened, 1);

    // No stored account: only the divider and "Add Account…", the generic symbol and help.
    h.state->settings().mutate([](AppSettings &s) { s.accounts.clear(); });
    // The two rows are the divider and "Add Account…". The user is still signed in, but without a
    // stored account there is no name for the tooltip.
    EXPECT_EQ(rows().size(), 2u);
    EXPECT_EQ(button->toolTip(), QStringLiteral("Switch account"));

    // The gear does the same as "Add Account…".
    EXPECT_EQ(signedIn()->settingsButton()->accessibleName(), QStringLiteral("KestrikBar settings"));
    QTest::mouseClick(signedIn()->settingsButton(), Qt::LeftButton);
    EXPECT_EQ(h.popover.closed, closedBefore + 2);
    EXPECT_EQ(settingsOpened, 2);
}

TEST_F(PopoverFixture, ConnectWaitsForATokenAndForTheRunningAttempt)
{
    auto *view = qobject_cast<OnboardingView *>(root->faceWidget());
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->tokenField()->echoMode(), QLineEdit::Password);
    EXPECT_EQ(view->tokenField()->accessibleName(), QStringLiteral("Kestrik personal API token"));
    EXPECT_FALSE(view->connectButton()->isEnabled());
    // Spaces and a tab count as no token, so the button stays disabled. Return is tried separately
    // because it does not go through the button.
    view->tokenField()->setText(QStringLiteral(" \t "));
    EXPECT_FALSE(view->connectButton()->isEnabled());
    QTest::keyClick(view->tokenField(), Qt::Key_Return);
    EXPECT_FALSE(view->isBusy()) << "Return with a blank field does nothing";

    // Hold the service's answer so that the attempt stays running.
    h.fake.onHandler("GET", "user", h.userGate.holding([](const RecordedRequest &) {
        return FakeReply::json(userJson(1, "alpha"));
    }));
    view->tokenField()->setText(QStringLiteral("  ks_alpha\t"));
    EXPECT_TRUE(view->connectButton()->isEnabled());
    QTest::mouseClick(view->connectButton(), Qt::LeftButton);
    // Busy is checked right after the click, with no wait. The view has to set it before the
    // request gets anywhere, or a quick second click could start another attempt.
    EXPECT_TRUE(view->isBusy());
    EXPECT_FALSE(view->connectButton()->isEnabled());
    settle();
    saveShot(*root, QStringLiteral("face-signed-out-connecting"));
    // Waits until the request has reached the gate. Only then does a count of 1 after the next
    // Return say something about a second attempt.
    ASSERT_TRUE(QTest::qWaitFor([&] { return h.userGate.waiting() == 1; }));
    QTest::keyClick(view->tokenField(), Qt::Key_Return);
    EXPECT_EQ(h.userGate.waiting(), 1) << "no second attempt while one runs";

    // The guard is set while the view is still alive and turns null when it is destroyed. The raw
    // pointer must not be used once the gate opens.
    QPointer<OnboardingView> guard(view);
    h.userGate.open();
    ASSERT_TRUE(QTest::qWaitFor([&] { return h.state->authState().isSignedIn(); }));
    // The field held "  ks_alpha" followed by a tab, and the header carries just "ks_alpha": the
    // blanks around the token are removed before it is sent.
    EXPECT_EQ(h.fake.requestsTo("GET", "user").front().header("Authorization"), std::optional<std::string>("ks_alpha"));
    settle();
    EXPECT_EQ(root->face(), PopoverFace::signedIn);
    EXPECT_TRUE(guard.isNull()) << "success replaces the sign-in view";
}

TEST_F(PopoverFixture, AFailedAttemptShowsItsTextUntilTheNextOneStarts)
{
    auto *view = qobject_cast<OnboardingView *>(root->faceWidget());
    ASSERT_NE(view, nullptr);
    EXPECT_TRUE(view->errorLabel()->isHidden());

    view->tokenField()->setText(QStringLiteral("not-a-token"));
    // Created before Return is pressed, so an attempt that ends at once, without a request, is
    // still counted.
    QSignalSpy finished(view, &OnboardingView::attemptFinished);
    QTest::keyClick(view->tokenField(), Qt::Key_Return);
    ASSERT_TRUE(QTest::qWaitFor([&] { return finished.count() == 1; }));
    // The message is built from the same prefix constant that the application uses, so a changed
    // prefix does not break this test.
    EXPECT_EQ(view->errorLabel()->text(),
              QStringLiteral("That doesn't look like a Kestrik personal API token. Copy the full token from Kestrik → "
                             "Settings → Apps (it starts with ")
                  + QString::fromUtf8(appinfo::personalTokenPrefix) + QStringLiteral(")."));
    EXPECT_FALSE(view->errorLabel()->isHidden());
    EXPECT_EQ(view->tokenField()->text(), QStringLiteral("not-a-token")) << "the field keeps what was pasted";

    // This text begins with "ks_", so it is not turned away for its form as the first one was, and
    // the attempt ends with a different message.
    view->tokenField()->setText(QStringLiteral("ks_wrong"));
    QTest::mouseClick(view->connectButton(), Qt::LeftButton);
    // Checked before any events are processed, so the text must be hidden by the start of the
    // attempt and not by its result.
    EXPECT_TRUE(view->errorLabel()->isHidden()) << "the old text goes as the next attempt starts";
    // The spy keeps its count from the first attempt, so the second end makes it 2.
    ASSERT_TRUE(QTest::qWaitFor([&] { return finished.count() == 2; }));
    EXPECT_EQ(view->errorLabel()->text(), QStringLiteral("Token invalid"));
    EXPECT_FALSE(view->isBusy());
    EXPECT_TRUE(view->connectButton()->isEnabled());
    EXPECT_TRUE(h.state->authState().isSignedOut());
    settle();
    saveShot(*root, QStringLiteral("face-signed-out-error"));
}

TEST_F(PopoverFixture, TheHelpLinkOpensOnlyTheWebApplication)
{
    std::vector<QUrl> opened;
    // The handler takes the place of really opening a link and reports success. It refers to the
    // local vector, so it has to be removed before the test returns.
    WebLinkOpener::setHandlerForTesting([&](const QUrl &url) {
        opened.push_back(url);
        return true;
    });
    auto *link = root->findChild<QLabel *>(QStringLiteral("tokenHelpLink"));
    ASSERT_NE(link, nullptr);
    // Emits the signal as a click on the link would. The address expected below comes from the
    // sign-in rules, not from the text passed here.
    Q_EMIT link->linkActivated(link->text());
    // A file address must be stopped before it reaches the handler. The single entry checked below
    // therefore belongs to the help link.
    WebLinkOpener::open(QUrl(QStringLiteral("file:///etc/passwd")));
    WebLinkOpener::setHandlerForTesting({});
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0], SignInRules::tokenHelpAddress());
}
