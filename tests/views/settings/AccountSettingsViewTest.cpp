/*
 * Drives the account settings tab with real key presses and clicks against a scripted service, and
 * checks both what the tab shows and what ends up stored. Most tests sign in one or two accounts
 * and then read the rows, the token field and its button. A gate can hold the service's answers,
 * which freezes a sign-in or switch halfway so its busy state can be examined. Tests that use the
 * gate sign in first, then hold the checks, start the work and open the gate at the end. Rows are
 * looked up by account id, since removing an account changes their positions.
 */
#include "SettingsTestSupport.h"

#include "support/SystemColors.h"
#include "views/KeyboardLink.h"
#include "views/accounts/AccountAvatar.h"
#include "views/popover/CappedLabel.h"
#include "views/settings/AccountSettingsView.h"
#include "views/settings/SettingsForm.h"
#include "views/style/BusyButton.h"

#include <QLabel>
#include <QLineEdit>
#include <QTest>
#include <QToolButton>

using namespace kestrik;
using namespace kestrik::views;
using namespace kestrik::test;

namespace {

struct AccountTab : SettingsFixture
{
    AccountSettingsView &tab() const { return *view().accountTab(); }

    // Clears the field and then types key by key, as a user would. Line breaks cannot be entered
    // this way, so tests of pasted text set the field directly.
    void typeToken(const QString &text)
    {
        tab().tokenField()->clear();
        QTest::keyClicks(tab().tokenField(), text);
    }

    // Both scripted accounts signed in one after the other: beta (2) ends active.
    void signInBoth()
    {
        h.signIn(QStringLiteral("ks_alpha"));
        h.signIn(QStringLiteral("ks_beta"));
        settle();
    }

    // User checks wait at the gate until it opens.
    void holdUserChecks()
    {
        // Replaces the handler for user checks, so call it after signInBoth(), whose own checks
        // would otherwise wait here too. Once released, the answer depends on the token: the two
        // known ones give users 1 and 2, and others get a 401.
        h.fake.onHandler("GET", "user", h.userGate.holding([](const RecordedRequest &request) {
            const std::string token = AppStateHarness::token(request);
            if (token == "ks_alpha") {
                return FakeReply::json(userJson(1, "alpha"));
            }
            if (token == "ks_beta") {
                return FakeReply::json(userJson(2, "beta"));
            }
            return serviceError("Token invalid", 401);
        }));
    }

    // Returns null when the account has no row. The tests use the result unchecked, so they ask
    // only for accounts that are listed.
    AccountSettingsView::Row *rowOf(std::int64_t id) const
    {
        for (int i = 0; i < tab().rowCount(); ++i) {
            if (tab().row(i)->accountID() == id) {
                return tab().row(i);
            }
        }
        return nullptr;
    }

    // Looks at the visible badges, not at the stored setting, and is empty when no row is marked.
    std::optional<std::int64_t> activeRow() const
    {
        std::optional<std::int64_t> active;
        for (int i = 0; i < tab().rowCount(); ++i) {
            if (tab().row(i)->activeBadge()->isVisibleTo(window)) {
                // An expectation and not an assertion, since gtest's fatal assertions can only be
                // used in functions that return nothing.
                EXPECT_FALSE(active.has_value()) << "two rows marked active";
                active = tab().row(i)->accountID();
            }
        }
        return active;
    }
};

// The control the keyboard reaches before `from` with Shift+Tab.
QWidget *previousStop(QWidget *from)
{
    // The focus chain is a ring that also holds hidden and disabled widgets and those Tab does not
    // stop at, so these are passed over. If nothing else qualifies, the walk comes back to the
    // starting widget and returns it.
    QWidget *candidate = from->previousInFocusChain();
    while (candidate != from
           && !(candidate->isVisible() && candidate->isEnabled() && (candidate->focusPolicy() & Qt::TabFocus))) {
        candidate = candidate->previousInFocusChain();
    }
    return candidate;
}

} // namespace

TEST_F(AccountTab, TheFirstAccountTurnsTheFieldIntoAddAnother)
{
    // Asks whether the section would show within the window, so the answer does not depend on the
    // window itself being on screen.
    EXPECT_FALSE(tab().accountsSection()->isVisibleTo(window));
    EXPECT_EQ(tab().addAccountSection()->header(), QStringLiteral("Kestrik Account"));
    EXPECT_EQ(tab().connectButton()->title(), QStringLiteral("Connect"));
    EXPECT_EQ(tab().tokenField()->echoMode(), QLineEdit::Password);
    EXPECT_EQ(tab().tokenField()->placeholderText(), QStringLiteral("ks_…"));
    EXPECT_EQ(tab().tokenLink()->address().toString(), QStringLiteral("https://app.kestrik.example/settings/apps"));
    EXPECT_TRUE(tab().addAccountSection()->footer().startsWith(QStringLiteral("Find your token in Kestrik")));
    saveShot(QStringLiteral("account-empty"));

    // Pasted with a line break after it.
    tab().tokenField()->setText(QStringLiteral("  ks_alpha\n"));
    QTest::mouseClick(tab().connectButton(), Qt::LeftButton);
    // Read straight after the click, before the event loop can deliver an answer, so the busy
    // state must be set as part of the click.
    EXPECT_TRUE(tab().isBusy());
    EXPECT_TRUE(tab().connectButton()->isBusy());
    EXPECT_FALSE(tab().connectButton()->isEnabled());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !tab().isBusy(); }, 20000));
    h.settle();
    settle();

    // The pasted text had two spaces before the token and a line break after it. The sign-in
    // succeeds, so they were removed before sending.
    EXPECT_EQ(h.signedInUser(), 1);
    EXPECT_TRUE(tab().tokenField()->text().isEmpty());
    EXPECT_FALSE(tab().errorLabel()->isVisibleTo(window));
    EXPECT_TRUE(tab().accountsSection()->isVisibleTo(window));
    EXPECT_EQ(tab().accountsSection()->header(), QStringLiteral("Kestrik Accounts"));
    EXPECT_EQ(tab().accountsSection()->footer(),
              QStringLiteral("Personal API tokens are stored in your desktop keyring, one per account. Switch anytime "
                             "from here or from the account menu in the popover."));
    // An assertion, because row 0 is read just below.
    ASSERT_EQ(tab().rowCount(), 1);
    EXPECT_EQ(activeRow(), 1);
    EXPECT_FALSE(tab().row(0)->switchButton()->isVisibleTo(window)) << "no Switch on the active row";
    EXPECT_EQ(tab().addAccountSection()->header(), QStringLiteral("Add Another Account"));
    EXPECT_EQ(tab().connectButton()->title(), QStringLiteral("Add Account"));
    saveShot(QStringLiteral("account-one"));
}

TEST_F(AccountTab, ConnectIsOfferedForAnyContentButSendsOnlyAToken)
{
    struct Case
    {
        const char *what;
        QString text;
        bool offered;
    };
    // The two checks differ on purpose. Spaces and tabs alone leave the button disabled, while
    // line breaks alone enable it, yet even then nothing is left to send.
    const std::vector<Case> cases{
        {"empty", QString(), false},
        {"spaces and tabs", QStringLiteral("  \t "), false},
        {"line breaks only", QStringLiteral("\n\n"), true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // setText: a line edit takes no line break from the keyboard, a paste keeps them.
        tab().tokenField()->setText(c.text);
        EXPECT_EQ(tab().connectButton()->isEnabled(), c.offered);
        // The click and Return are both tried for each text, so neither way may start a sign-in or
        // reach the service.
        QTest::mouseClick(tab().connectButton(), Qt::LeftButton);
        QTest::keyClick(tab().tokenField(), Qt::Key_Return);
        EXPECT_FALSE(tab().isBusy());
        EXPECT_TRUE(h.fake.requestsTo("GET", "user").empty()) << "nothing to send";
    }
}

TEST_F(AccountTab, AFailedSignInKeepsTheTokenAndSaysWhyUntilOneSucceeds)
{
    struct Case
    {
        const char *what;
        QString token;
        QString startOfText;
    };
    const std::vector<Case> cases{
        {"not a token", QStringLiteral("hello"), QStringLiteral("That doesn't look like a Kestrik personal API token")},
        {"refused by the service", QStringLiteral("ks_revoked"), QStringLiteral("Token invalid")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        typeToken(c.token);
        QTest::keyClick(tab().tokenField(), Qt::Key_Return);
        ASSERT_TRUE(QTest::qWaitFor([&] { return !tab().isBusy(); }, 20000));
        // The refused token stays in the field, so the user can correct it without pasting it
        // again.
        EXPECT_EQ(tab().tokenField()->text(), c.token);
        // An assertion, because the message is dereferenced in the lines that follow.
        ASSERT_TRUE(tab().errorMessage().has_value());
        EXPECT_TRUE(tab().errorMessage()->startsWith(c.startOfText)) << tab().errorMessage()->toStdString();
        EXPECT_TRUE(tab().errorLabel()->isVisibleTo(window));
        EXPECT_EQ(tab().errorLabel()->text(), *tab().errorMessage());
        // The message may carry words from the service. As plain text, markup in them is shown as
        // written and not interpreted.
        EXPECT_EQ(tab().errorLabel()->textFormat(), Qt::PlainText);
        EXPECT_EQ(tab().errorLabel()->palette().color(QPalette::WindowText), SystemColors::red());
        // Editing alone leaves the text.
        QTest::keyClick(tab().tokenField(), Qt::Key_Backspace);
        EXPECT_TRUE(tab().errorLabel()->isVisibleTo(window));
    }
    // Neither failure may leave an account behind, whether the token was not of the right form or
    // was refused.
    EXPECT_TRUE(h.settings().accounts.empty()) << "nothing stored";
    saveShot(QStringLiteral("account-failed"));

    typeToken(QStringLiteral("ks_alpha"));
    QTest::keyClick(tab().tokenField(), Qt::Key_Return);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !tab().isBusy(); }, 20000));
    EXPECT_FALSE(tab().errorMessage().has_value());
    EXPECT_FALSE(tab().errorLabel()->isVisibleTo(window));
    EXPECT_TRUE(tab().tokenField()->text().isEmpty());
}

TEST_F(AccountTab, OneSignInAtATimeWhileSwitchesStayOffered)
{
    signInBoth();
    holdUserChecks();
    typeToken(QStringLiteral("ks_alpha"));
    QTest::keyClick(tab().tokenField(), Qt::Key_Return);
    // One request at the gate proves that the first sign-in is running, so the key press and click
    // below really come during it.
    ASSERT_TRUE(QTest::qWaitFor([&] { return h.userGate.waiting() == 1; }));
    QTest::keyClick(tab().tokenField(), Qt::Key_Return);
    QTest::mouseClick(tab().connectButton(), Qt::LeftButton);
    // There is no event to wait for when nothing should happen, so a short pause gives a mistaken
    // second request time to arrive.
    QTest::qWait(100);
    EXPECT_EQ(h.userGate.waiting(), 1) << "no second attempt while one runs";
    EXPECT_TRUE(rowOf(1)->switchButton()->isEnabled()) << "a running sign-in leaves Switch alone";
    h.userGate.open();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !tab().isBusy(); }, 20000));
    EXPECT_EQ(h.signedInUser(), 1);
}

TEST_F(AccountTab, RowsMarkTheSignedInUserElseTheStoredActiveAccount)
{
    // Writes the accounts straight into the settings, without signing in. The four differ in their
    // address: a normal one, one equal to the name, none and an empty one.
    h.state->settings().mutate([](AppSettings &s) {
        s.accounts = {storedAccount(1, QStringLiteral("Ada Lovelace"), QStringLiteral("ada@example.com"),
                                    QStringLiteral("#7B68EE")),
                      storedAccount(2, QStringLiteral("bo@example.com"), QStringLiteral("bo@example.com")),
                      storedAccount(3, QStringLiteral("Cy")), storedAccount(4, QStringLiteral("Di"), QString())};
        s.activeAccountID = 1;
    });
    struct Case
    {
        const char *what;
        AuthState auth;
        std::optional<std::int64_t> storedActive;
        std::optional<std::int64_t> marked;
    };
    // A signed-in user decides the mark, so user 2 is marked although account 1 is stored as
    // active. While a token is being checked or nobody is signed in, the stored account decides,
    // and with none stored no row is marked.
    const std::vector<Case> cases{
        {"signed in as another than stored", AuthState::signedIn(signedInUser(2)), 1, 2},
        {"checking the stored token", AuthState::validating(), 1, 1},
        {"signed out with an active account", AuthState::signedOut(), 3, 3},
        {"signed out with none", AuthState::signedOut(), std::nullopt, std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        h.state->settings().mutate([&](AppSettings &s) { s.activeAccountID = c.storedActive; });
        h.state->setAuthState(c.auth);
        settle();
        ASSERT_EQ(tab().rowCount(), 4);
        EXPECT_EQ(activeRow(), c.marked);
        for (int i = 0; i < tab().rowCount(); ++i) {
            AccountSettingsView::Row *row = tab().row(i);
            // An id always differs from an empty optional, so when no account is marked, each row
            // is expected to offer Switch.
            EXPECT_EQ(row->switchButton()->isVisibleTo(window), row->accountID() != c.marked);
            EXPECT_TRUE(row->removeButton()->isEnabled());
        }
    }
    saveShot(QStringLiteral("account-four"));

    // Names and addresses as stored: an address equal to the name still shows, an empty one
    // too, a missing one does not.
    const std::vector<std::pair<std::int64_t, bool>> emailShown{{1, true}, {2, true}, {3, false}, {4, true}};
    for (const auto &[id, shown] : emailShown) {
        EXPECT_EQ(rowOf(id)->emailLabel()->isVisibleTo(window), shown) << id;
    }
    EXPECT_EQ(rowOf(2)->nameLabel()->text(), QStringLiteral("bo@example.com"));
    EXPECT_EQ(rowOf(1)->removeButton()->accessibleName(), QStringLiteral("Remove Ada Lovelace"));
    EXPECT_EQ(rowOf(1)->avatar()->size(), QSize(36, 36));
}

TEST_F(AccountTab, ASwitchDisablesEverySwitchUntilItEnds)
{
    signInBoth();
    holdUserChecks();
    // Focus is placed on the button first, so the test can see where it goes once the button can
    // no longer hold it.
    rowOf(1)->switchButton()->setFocus();
    ASSERT_TRUE(rowOf(1)->switchButton()->hasFocus());
    QTest::keyClick(rowOf(1)->switchButton(), Qt::Key_Space);
    // Set within the key press itself. The gate is closed, so the switch stays in this state until
    // it is opened below.
    EXPECT_EQ(tab().switchingAccountID(), 1);
    EXPECT_EQ(QApplication::focusWidget(), tab().tokenField()) << "the keyboard is not left on a remove button";
    // The switch has made account 1 the active one and is checking its token.
    EXPECT_EQ(activeRow(), 1);
    // Row 1 is already marked active, so row 2 is the one that offers Switch. It stays in place
    // but is disabled, while its remove button keeps working.
    EXPECT_FALSE(rowOf(2)->switchButton()->isEnabled());
    EXPECT_TRUE(rowOf(2)->removeButton()->isEnabled());
    typeToken(QStringLiteral("ks_beta"));
    EXPECT_TRUE(tab().connectButton()->isEnabled()) << "a running switch leaves Add Account alone";
    saveShot(QStringLiteral("account-switching"));

    h.userGate.open();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !tab().switchingAccountID().has_value(); }, 20000));
    EXPECT_EQ(h.signedInUser(), 1);
    EXPECT_EQ(activeRow(), 1);
    EXPECT_TRUE(rowOf(2)->switchButton()->isEnabled());
}

TEST_F(AccountTab, RemovingTheActiveAccountMovesToTheNextAndTheLastSignsOut)
{
    signInBoth();
    // The test depends on account 2 being active, as the removal must hit the active account.
    ASSERT_EQ(h.signedInUser(), 2);
    rowOf(2)->removeButton()->setFocus();
    QTest::keyClick(rowOf(2)->removeButton(), Qt::Key_Space);
    // Gone from the list at once, before the other account is checked.
    EXPECT_EQ(tab().rowCount(), 1);
    EXPECT_EQ(QApplication::focusWidget(), tab().tokenField()) << "the keyboard is not passed to another row";
    // The stored token goes together with the row. Only then does the test let the work of moving
    // to account 1 finish.
    EXPECT_FALSE(h.hasToken(2));
    h.settle();
    ASSERT_TRUE(QTest::qWaitFor([&] { return h.signedInUser() == 1; }, 20000));
    EXPECT_EQ(activeRow(), 1);

    QTest::mouseClick(rowOf(1)->removeButton(), Qt::LeftButton);
    settle();
    EXPECT_FALSE(h.signedInUser().has_value());
    EXPECT_FALSE(h.hasToken(1));
    EXPECT_FALSE(tab().accountsSection()->isVisibleTo(window));
    EXPECT_EQ(tab().addAccountSection()->header(), QStringLiteral("Kestrik Account"));
    EXPECT_EQ(tab().connectButton()->title(), QStringLiteral("Connect"));
}

TEST_F(AccountTab, WorkEndingAfterTheWindowClosedTouchesNothingOfIt)
{
    signInBoth();
    holdUserChecks();
    // A switch and a sign-in both waiting for the service when the window goes.
    QTest::mouseClick(rowOf(1)->switchButton(), Qt::LeftButton);
    typeToken(QStringLiteral("ks_beta"));
    QTest::keyClick(tab().tokenField(), Qt::Key_Return);
    // Two requests at the gate prove that both the switch and the sign-in are unfinished when the
    // window closes.
    ASSERT_TRUE(QTest::qWaitFor([&] { return h.userGate.waiting() == 2; }));
    window->close();
    settle();
    // The window must really be deleted before the gate opens. Otherwise the answers would find it
    // alive and the test would prove nothing.
    ASSERT_TRUE(window.isNull());

    h.userGate.open();
    // The sign-in came last: its account ends signed in.
    ASSERT_TRUE(QTest::qWaitFor([&] { return h.signedInUser() == 2 && h.fake.inFlight() == 0; }, 20000));
    h.settle();
    // Checked after no request is left in flight, so the earlier switch to account 1 can no longer
    // change the outcome.
    EXPECT_EQ(h.settings().activeAccountID, 2);
}

TEST_F(AccountTab, TheKeyboardReachesTheRowsBeforeTheTokenField)
{
    signInBoth();
    // Shift+Tab from the field: the last row's controls first, then the one before it. Row 2
    // is active and offers no Switch.
    QWidget *stop = tab().tokenField();
    // Walking backwards meets the remove button of a row before its Switch, so going forwards
    // Switch comes first.
    const std::vector<QWidget *> expected{rowOf(2)->removeButton(), rowOf(1)->removeButton(),
                                          rowOf(1)->switchButton()};
    for (QWidget *next : expected) {
        // Each step starts from the control just reached, so one control out of order also upsets
        // the steps after it.
        stop = previousStop(stop);
        EXPECT_EQ(stop, next) << stop->objectName().toStdString();
    }
    // And forwards from the field: the help link, then the connect button.
    EXPECT_EQ(tab().tokenField()->nextInFocusChain(), static_cast<QWidget *>(tab().tokenLink()));
    // This reads the raw chain without passing over hidden widgets, so the link and the button
    // must be direct neighbours.
    EXPECT_EQ(tab().tokenLink()->nextInFocusChain(), static_cast<QWidget *>(tab().connectButton()));
}
