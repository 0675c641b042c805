// Launch validation, sign-in, switching and removing accounts against the loopback fake.

#include "AppStateHarness.h"
#include "features/capture/attachments/AttachmentStaging.h"

#include <QImage>
#include <QScopeGuard>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <set>

using namespace kestrik;
using namespace kestrik::test;

namespace {

// Puts the account straight into the settings, with no token and no request, as if an earlier run
// had stored it. Call it before bootstrap(), and store the token separately under the same ID. It
// appends without looking for an existing entry, so a second call with the same ID leaves two
// accounts.
void makeActive(AppStateHarness &h, std::int64_t userID)
{
    h.state->settings().mutate([&](AppSettings &s) {
        s.accounts.push_back(StoredAccount{userID, QStringLiteral("user"), std::nullopt, std::nullopt, std::nullopt});
        s.activeAccountID = userID;
    });
}

} // namespace

// Each case arranges a fresh harness, launches it and waits for the validating state to end. Only
// then does a request count of 0 mean that nothing was sent, rather than nothing yet.
TEST(AppStateLaunch, NothingIsSentWithoutAUsableToken)
{
    // One way to have no token that could be sent.
    struct Case
    {
        const char *name;
        // Runs before bootstrap(), which looks for the active account and its token.
        std::function<void(AppStateHarness &)> arrange;
    };
    const std::vector<Case> cases = {
        {"no account, no legacy token", [](AppStateHarness &) {}},
        {"active account with an empty token",
         [](AppStateHarness &h) {
             makeActive(h, 1);
             h.storeToken(1, "");
             // The account's own (empty) item wins over the legacy one.
             h.storeLegacyToken("ks_alpha");
         }},
        {"no active account, empty legacy token", [](AppStateHarness &h) { h.storeLegacyToken(""); }},
    };
    for (const auto &c : cases) {
        // Names the case in the failures below, since the cases share the same assertions.
        SCOPED_TRACE(c.name);
        AppStateHarness h;
        c.arrange(h);
        h.state->bootstrap();
        // The token is read from the keyring in the background.
        ASSERT_TRUE(spinUntil([&] { return !h.state->authState().isValidating(); }));
        // Counts requests to any path, so the launch did not even ask the service who the user is.
        EXPECT_EQ(h.fake.requestCount(), 0u);
        EXPECT_TRUE(h.state->authState().isSignedOut());
        EXPECT_EQ(h.state->authValidation().current, 0);
    }
}

// A keyring that can't give the token at launch (left locked, or not running) is no sign-out:
// while the token may be there, the state says why instead, keeps the account active and
// sends nothing, and "Try again" reads it once the keyring answers. Only a token that is not
// there, or a keyring that can't be reached when no account is known, leaves the sign-in.
TEST(AppStateLaunch, AKeyringThatCannotBeReadIsSaidRatherThanSigningOut)
{
    // The two statuses share the code 2 and differ in their text and in the flag set for the
    // locked one. The expected texts differ too: the locked keyring has a fixed sentence, while
    // the other quotes the status's own reason.
    const platform::SecretStatus locked(2, QStringLiteral("the keyring is locked"), true);
    const platform::SecretStatus notRunning(2, QStringLiteral("no keyring service is running"));
    struct Case
    {
        const char *name;
        // Without a value the settings hold no account at all, and the launch turns to the legacy
        // token.
        std::optional<std::int64_t> active;
        // What the keyring's lookups report; 0 is no error, so with nothing stored the token is
        // simply not there.
        platform::SecretStatus read;
        // The text the state gives for the keyring; no value means the plain sign-in is left
        // instead.
        std::optional<QString> said;
    };
    // A locked keyring is told with or without an account, because a token may be behind the lock.
    // One that isn't running is told only when an account is known: the same status gives a text
    // for account 1 and none without an account.
    const std::vector<Case> cases = {
        {"an active account, the keyring locked", 1, locked, QStringLiteral("The desktop keyring is locked.")},
        {"an active account, no keyring running", 1, notRunning,
         QStringLiteral("Couldn't read the desktop keyring: no keyring service is running.")},
        {"no account, a locked token", std::nullopt, locked, QStringLiteral("The desktop keyring is locked.")},
        {"no account, no keyring running", std::nullopt, notRunning, std::nullopt},
        {"an active account without a token", 1, 0, std::nullopt},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        AppStateHarness h;
        if (c.active) {
            makeActive(h, *c.active);
        }
        // Has to be set before bootstrap(), whose background read would otherwise find a working
        // keyring.
        h.secrets->failFindsWith(c.read);
        h.state->bootstrap();
        ASSERT_TRUE(spinUntil([&] { return !h.state->authState().isValidating(); }));
        // A keyring failure is no auth state of its own: the state is signed out either way, and
        // keyringFailure() alone tells the two apart.
        EXPECT_TRUE(h.state->authState().isSignedOut());
        EXPECT_EQ(h.state->keyringFailure(), c.said);
        // Holds for both kinds of case: account 1 is still the active one, or there is still none.
        EXPECT_EQ(h.settings().activeAccountID, c.active);
        EXPECT_EQ(h.fake.requestCount(), 0u);

        // The keyring answers again, with the token: "Try again" signs the account in.
        h.secrets->failFindsWith(0);
        // Both items are stored because the cases read different ones: those with an active
        // account read user 1's own item, those without read the legacy one. Either way the token
        // is alpha's, so the retry ends with user 1 signed in.
        h.storeToken(1, "ks_alpha");
        h.storeLegacyToken("ks_alpha");
        runTask(h.state->retryStoredToken());
        EXPECT_EQ(h.signedInUser(), 1);
        EXPECT_FALSE(h.state->keyringFailure().has_value());
    }

    // Signing out from the keyring's face leaves the sign-in.
    AppStateHarness h;
    // A separate harness, because the ones in the loop have all been signed in by their retry.
    makeActive(h, 1);
    h.secrets->failFindsWith(locked);
    h.state->bootstrap();
    // Waits for the failure itself, so that the sign-out below has something to clear.
    ASSERT_TRUE(spinUntil([&] { return h.state->keyringFailure().has_value(); }));
    // The state already counts as signed out here, yet signOut() must still do its work and drop
    // the failure.
    h.state->signOut();
    EXPECT_FALSE(h.state->keyringFailure().has_value());
}

// With no account in the settings the launch uses the legacy token. The service's reply says whose
// it is, and the token then moves from the legacy item to that user's own, while the user becomes
// the stored and active account.
TEST(AppStateLaunch, LegacyTokenBecomesTheSignedInUsersOwnItem)
{
    AppStateHarness h;
    h.storeLegacyToken("ks_alpha");
    h.state->bootstrap();
    // Looked at before the event loop has run again, so bootstrap() itself must enter the
    // validating state, not the keyring's later answer.
    EXPECT_TRUE(h.state->authState().isValidating()) << "the check runs in the background";

    // The workspaces are loaded only with an accepted token, so once they are there the sign-in
    // below has happened.
    ASSERT_TRUE(spinUntil([&] { return !h.state->hierarchy().workspaces().empty(); }));
    EXPECT_EQ(h.signedInUser(), 1);
    EXPECT_EQ(h.settings().activeAccountID, 1);
    ASSERT_EQ(h.settings().accounts.size(), 1u);
    // Nothing stored a name beforehand; it comes from the service's answer about the token.
    EXPECT_EQ(h.settings().accounts[0].displayName, QStringLiteral("alpha"));
    EXPECT_EQ(h.tokenOf(1), QByteArray("ks_alpha"));
    // The token must be under user 1 before the legacy item goes, or a failed write in between
    // would lose it.
    EXPECT_FALSE(h.hasLegacyToken());
    EXPECT_EQ(h.state->activeWorkspaceID(), QStringLiteral("w1"));
}

// A rejection ends the session but deletes nothing the user stored: the token in memory is
// dropped, while the keyring item, the account and its place as the active one stay.
TEST(AppStateLaunch, RejectedStoredTokenSignsOutButKeepsTheAccount)
{
    AppStateHarness h;
    makeActive(h, 1);
    h.storeToken(1, "ks_revoked");
    h.state->bootstrap();
    ASSERT_TRUE(spinUntil([&] { return h.state->authState().isSignedOut(); }));

    EXPECT_FALSE(h.state->tokenProvider()->authorizationValue().has_value()) << "cached token dropped";
    EXPECT_TRUE(h.hasToken(1));
    EXPECT_EQ(h.settings().accounts.size(), 1u);
    EXPECT_EQ(h.settings().activeAccountID, 1);
    // The workspaces are asked for only after the token has passed its check.
    EXPECT_TRUE(h.fake.requestsTo("GET", "team").empty());
}

// Unlike a rejection, a failed connection says nothing about the token. The state is signed out as
// well, but the token stays in memory and in the keyring.
TEST(AppStateLaunch, OfflineLaunchSignsOutAndKeepsTheCachedToken)
{
    AppStateHarness h;
    makeActive(h, 1);
    h.storeToken(1, "ks_alpha");
    // Stopped before the launch, so that its very first request already fails to connect.
    h.fake.stop();
    h.state->bootstrap();
    ASSERT_TRUE(spinUntil([&] { return h.state->authState().isSignedOut(); }));

    EXPECT_EQ(h.state->tokenProvider()->authorizationValue(), QStringLiteral("ks_alpha"));
    EXPECT_TRUE(h.hasToken(1));
    EXPECT_EQ(h.settings().activeAccountID, 1);
}

// Runs signIn() through its ways to fail: the format, the service's answer, the connection and the
// write to the keyring. Each gives its own text, and none may leave an account, an active ID or a
// token behind.
TEST(AppStateSignIn, FailuresGiveTheirTextAndStoreNothing)
{
    // Shared by the cases whose token is refused for its form, before any request.
    const QString formatText = QStringLiteral("That doesn't look like a Kestrik personal API token. Copy the full "
                                              "token from Kestrik → Settings → Apps (it starts with ks_).");
    struct Case
    {
        const char *name;
        QString token;
        // Left empty by the cases that need nothing beyond a fresh harness.
        std::function<void(AppStateHarness &)> arrange;
        QString expected;
        // Whether the fake sees the token's check. It is false without a connection too, since a
        // stopped fake records nothing.
        bool sends;
    };
    // Two of the literals need care. The NUL case gives its length, 6 + 1 + 3 = 10, because
    // fromUtf8() would otherwise stop at the NUL. The DEL case is split in two because d, e and f
    // are hex digits, which the compiler would read as part of the \x7f escape.
    const std::vector<Case> cases = {
        {"another prefix", QStringLiteral("pk_alpha"), {}, formatText, false},
        {"prefix in another case", QStringLiteral("KS_alpha"), {}, formatText, false},
        {"three characters", QStringLiteral("ks_"), {}, formatText, false},
        // Inside the token, a control character would reach the wire as a line of its own.
        {"a line break inside", QStringLiteral("ks_abc\r\nX-Injected: yes"), {}, formatText, false},
        {"a tab inside", QStringLiteral("ks_abc\tdef"), {}, formatText, false},
        {"a NUL inside", QString::fromUtf8("ks_abc\0def", 10), {}, formatText, false},
        {"a DEL inside", QStringLiteral("ks_abc\x7f" "def"), {}, formatText, false},
        {"rejected with the service's message", QStringLiteral("ks_unknown"), {}, QStringLiteral("Token invalid"),
         true},
        {"rejected without a message", QStringLiteral("ks_unknown"),
         [](AppStateHarness &h) { h.fake.on("GET", "user", FakeReply::json("{}", 401)); },
         QStringLiteral("Kestrik rejected the API token. Check it in Settings."), true},
        {"no connection", QStringLiteral("ks_alpha"), [](AppStateHarness &h) { h.fake.stop(); },
         QStringLiteral("Couldn't reach Kestrik. Check your connection."), false},
        {"secret store refuses the write", QStringLiteral("ks_alpha"),
         [](AppStateHarness &h) { h.secrets->failStoresWith({2, QStringLiteral("no keyring service is running")}); },
         QStringLiteral("Couldn't save your API token to the desktop keyring: no keyring service is running."), true},
        {"secret store refuses the write without a reason", QStringLiteral("ks_alpha"),
         [](AppStateHarness &h) { h.secrets->failStoresWith(-25299); },
         QStringLiteral("Couldn't save your API token to the desktop keyring: it reported error -25299."), true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        AppStateHarness h;
        // Calling an empty std::function throws std::bad_function_call.
        if (c.arrange) {
            c.arrange(h);
        }
        // Made after arrange, so it counts only what the sign-in itself emits.
        QSignalSpy auth(h.state.get(), &AppState::authStateChanged);
        const auto text = runTask(h.state->signIn(c.token));
        EXPECT_EQ(text, c.expected);
        EXPECT_EQ(h.fake.requestsTo("GET", "user").size(), c.sends ? 1u : 0u);
        // The pasted token is checked aside from the auth state, so a failed attempt never shows
        // as a change of it.
        EXPECT_EQ(auth.count(), 0);
        // This matters most where the keyring refuses the write: the service has accepted the
        // token by then, and still no account may be left whose token was not saved.
        EXPECT_TRUE(h.settings().accounts.empty());
        EXPECT_FALSE(h.settings().activeAccountID.has_value());
        EXPECT_FALSE(h.hasToken(1));
    }
}

// The pasted text loses its surrounding white space and its "Bearer " before the check, so "
// Bearer ks_alpha\n" is sent and stored as "ks_alpha".
TEST(AppStateSignIn, CleanedTokenSignsInAndIsStoredUnderTheUser)
{
    AppStateHarness h;
    h.signIn(QStringLiteral("  Bearer ks_alpha\n"));

    EXPECT_EQ(h.signedInUser(), 1);
    EXPECT_EQ(h.tokenOf(1), QByteArray("ks_alpha"));
    EXPECT_EQ(h.settings().activeAccountID, 1);
    EXPECT_EQ(h.state->hierarchy().workspaces().size(), 1u);
    const auto sent = h.fake.requestsTo("GET", "team");
    ASSERT_EQ(sent.size(), 1u);
    // The header carries the bare token, without the "Bearer" that was pasted.
    EXPECT_EQ(sent[0].header("Authorization"), "ks_alpha");

    // Signing in again with the same token reloads everything.
    h.signIn(QStringLiteral("ks_alpha"));
    // One load for each sign-in, so 2 in all. The account is matched by its ID, which is why the
    // list below still holds one entry.
    EXPECT_EQ(h.fake.requestsTo("GET", "team").size(), 2u);
    EXPECT_EQ(h.settings().accounts.size(), 1u);
}

// The settings hold the current account's place in lastLocation and preferredWorkspaceID, and
// those of the others in maps keyed by the user ID. An account change writes the place being left
// into the maps and takes the other account's out.
TEST(AppStateAccounts, EachAccountGetsBackItsOwnLastListAndWorkspace)
{
    AppStateHarness h;
    h.signIn(QStringLiteral("ks_alpha"));
    h.select(QStringLiteral("w1"), QStringLiteral("A"));
    // Signing in as another user is an account change too: list A is put away for user 1 here.
    h.signIn(QStringLiteral("ks_beta"));
    EXPECT_FALSE(h.selectedListID().has_value()) << "beta has no list yet";
    h.select(QStringLiteral("w2"), QStringLiteral("L3"));

    // The second argument is force; without it, a switch to the account already signed in does
    // nothing, as the end of this test shows.
    runTask(h.state->switchAccount(1, false));
    EXPECT_EQ(h.signedInUser(), 1);
    EXPECT_EQ(h.selectedListID(), QStringLiteral("A"));
    EXPECT_EQ(h.settings().preferredWorkspaceID, QStringLiteral("w1"));
    // The whole place comes back, with the path's text as well as the IDs.
    EXPECT_EQ(h.settings().lastLocation->pathDescription, QStringLiteral("Product › Roadmap"));
    EXPECT_EQ(h.state->activeWorkspaceID(), QStringLiteral("w1"));

    runTask(h.state->switchAccount(2, false));
    EXPECT_EQ(h.signedInUser(), 2);
    EXPECT_EQ(h.selectedListID(), QStringLiteral("L3"));
    EXPECT_EQ(h.state->activeWorkspaceID(), QStringLiteral("w2"));
    // Put there by the switch to user 2; the key is the user ID as a string.
    EXPECT_EQ(h.settings().accountLocations.at(QStringLiteral("1")).listID, QStringLiteral("A"));

    // To the account already signed in, without force: nothing at all (once the list the
    // last switch chose has loaded).
    h.settle();
    // Counted only after settling, or a request of the earlier switch could be taken for one of
    // the switch below.
    const auto before = h.fake.requestCount();
    runTask(h.state->switchAccount(2, false));
    EXPECT_EQ(h.fake.requestCount(), before);
    EXPECT_EQ(h.selectedListID(), QStringLiteral("L3"));
}

// What belongs to the account, the draft and the My Day tasks, is emptied by the switch. The bulk
// text, the bulk mode and the chosen tab are the user's and stay.
TEST(AppStateAccounts, AccountChangeEmptiesTheAccountsViewStateButKeepsTheUsers)
{
    AppStateHarness h;
    h.signIn(QStringLiteral("ks_alpha"));
    h.signIn(QStringLiteral("ks_beta"));
    h.state->draft().setName(QStringLiteral("half written"));
    h.state->setBulkLines(QStringLiteral("one\ntwo"));
    h.state->setIsBulkMode(true);
    h.state->setActiveTab(PopoverTab::myDay);
    // One empty summary is enough to show that the list is cleared.
    h.state->myDay()->setTasks({KSTaskSummary{}});

    runTask(h.state->switchAccount(1, false));
    EXPECT_TRUE(h.state->draft().name().isEmpty());
    EXPECT_TRUE(h.state->myDay()->tasks().empty());
    EXPECT_EQ(h.state->bulkLines(), QStringLiteral("one\ntwo"));
    EXPECT_TRUE(h.state->isBulkMode());
    EXPECT_EQ(h.state->activeTab(), PopoverTab::myDay);
}

// The launch check of user 1 is held at the fake while a switch to user 2 starts, and then both
// replies are let go. Whatever the older check says, the newer one decides the state.
TEST(AppStateAccounts, ASwitchOvertakesASlowLaunchCheck)
{
    // The slow reply of the launch check either accepts or rejects the first token; both
    // arrive after the switch and change nothing.
    for (const bool accepted : {true, false}) {
        SCOPED_TRACE(accepted ? "late success" : "late rejection");
        AppStateHarness h;
        // The token decides which answer the handler below gives to the launch check: alpha's
        // user, or a 401.
        h.storeToken(1, accepted ? "ks_alpha" : "ks_revoked");
        h.storeToken(2, "ks_beta");
        makeActive(h, 1);
        // The one gate holds both checks; the reply is chosen by the request's token.
        h.fake.onHandler("GET", "user", h.userGate.holding([](const RecordedRequest &request) {
            if (AppStateHarness::token(request) == "ks_alpha") {
                return FakeReply::json(userJson(1, "alpha"));
            }
            if (AppStateHarness::token(request) == "ks_beta") {
                return FakeReply::json(userJson(2, "beta"));
            }
            return serviceError("Token invalid", 401);
        }));
        h.state->bootstrap();
        // The launch check has reached the fake, so the switch below overtakes a request already
        // on its way.
        ASSERT_TRUE(spinUntil([&] { return h.userGate.waiting() == 1; }));

        // Kept as a task rather than run to its end, because its own check waits at the closed
        // gate.
        auto switching = h.state->switchAccount(2, false);
        ASSERT_TRUE(spinUntil([&] { return h.userGate.waiting() == 2; }));
        h.userGate.open();
        runTask(std::move(switching));
        // The fake being done is not enough: its last reply may still wait in the event loop. The
        // processEvents() below hands it over, so that a late result would show in the checks.
        ASSERT_TRUE(spinUntil([&] { return h.fake.inFlight() == 0; }));
        QCoreApplication::processEvents();

        EXPECT_EQ(h.signedInUser(), 2);
        EXPECT_EQ(h.settings().activeAccountID, 2);
        EXPECT_EQ(h.state->tokenProvider()->authorizationValue(), QStringLiteral("ks_beta"));
        EXPECT_EQ(h.state->lastSignedInUserID(), 2);
        // Only the switch loads workspaces; a late success of the launch check must not start a
        // second load.
        EXPECT_EQ(h.fake.requestsTo("GET", "team").size(), 1u);
    }
}

// Here the token's check has passed and it is the next step, the load of the workspaces, that is
// overtaken. The late reply must neither replace beta's workspaces nor reopen alpha's last list.
TEST(AppStateAccounts, WorkspacesOfAnOvertakenCheckNeverReachTheNewAccount)
{
    AppStateHarness h;
    h.storeToken(1, "ks_alpha");
    h.storeToken(2, "ks_beta");
    makeActive(h, 1);
    // Gives the launch a list to reopen, which it would do once alpha's workspaces arrive.
    h.state->settings().mutate([](AppSettings &s) {
        s.lastLocation = SavedLocation{QStringLiteral("w1"), QStringLiteral("L1"), QStringLiteral("Backlog"),
                                       QStringLiteral("Product")};
    });
    // Only alpha's workspace reply is slow.
    h.fake.onHandler("GET", "team", [&](const RecordedRequest &request) {
        // Answered without the gate, so the switch can run to its end while alpha's reply is still
        // held.
        if (AppStateHarness::token(request) == "ks_beta") {
            return FakeReply::json(R"({"teams":[{"id":"w2","name":"Beta"}]})");
        }
        // holding() wraps a handler, and the wrapped one is called at once with this request, so
        // only alpha's waits.
        return h.teamGate.holding([](const RecordedRequest &) {
            return FakeReply::json(R"({"teams":[{"id":"w1","name":"Acme"}]})");
        })(request);
    });
    h.state->bootstrap();
    ASSERT_TRUE(spinUntil([&] { return h.teamGate.waiting() == 1; }));
    // Alpha is fully signed in here, with only the workspaces outstanding.
    EXPECT_EQ(h.signedInUser(), 1);

    runTask(h.state->switchAccount(2, false));
    h.teamGate.open();
    ASSERT_TRUE(spinUntil([&] { return h.fake.inFlight() == 0; }));
    QCoreApplication::processEvents();

    ASSERT_EQ(h.state->hierarchy().workspaces().size(), 1u);
    EXPECT_EQ(h.state->hierarchy().workspaces()[0].id, QStringLiteral("w2"));
    EXPECT_FALSE(h.selectedListID().has_value()) << "alpha's last list is not reopened under beta";
    // Reopening L1 would begin with the spaces of w1, so no such request means that it was never
    // tried.
    EXPECT_TRUE(h.fake.requestsTo("GET", "team/w1/space").empty());
    // The saved place was never opened in this run, yet leaving the account still files it under
    // user 1 for the next time.
    EXPECT_EQ(h.settings().accountLocations.at(QStringLiteral("1")).listID, QStringLiteral("L1"));
}

// Leaving an account normally files its place under its ID. When the account is being removed that
// must not happen, or the move to the other one would bring back an entry for a user no longer
// stored.
TEST(AppStateAccounts, RemovingTheActiveOfTwoMovesToTheOther)
{
    AppStateHarness h;
    h.signIn(QStringLiteral("ks_beta"));
    // Signed in last, so user 1 is the active account and user 2 the one to move to.
    h.signIn(QStringLiteral("ks_alpha"));
    h.select(QStringLiteral("w1"), QStringLiteral("L1"));

    runTask(h.state->removeAccount(1));
    EXPECT_FALSE(h.hasToken(1));
    EXPECT_TRUE(h.hasToken(2));
    ASSERT_EQ(h.settings().accounts.size(), 1u);
    EXPECT_EQ(h.settings().accounts[0].id, 2);
    EXPECT_EQ(h.settings().activeAccountID, 2);
    EXPECT_EQ(h.signedInUser(), 2);
    EXPECT_EQ(h.state->hierarchy().workspaces()[0].id, QStringLiteral("w2"));
    // The removed account's navigation is not written back by the move.
    EXPECT_EQ(h.settings().accountLocations.count(QStringLiteral("1")), 0u);
    EXPECT_EQ(h.settings().accountPreferredWorkspaceIDs.count(QStringLiteral("1")), 0u);
}

// With no account left to move to, the removal ends as a sign-out: the place, the token in memory,
// the context and the workspaces all go.
TEST(AppStateAccounts, RemovingTheLastAccountSignsOut)
{
    AppStateHarness h;
    h.signIn(QStringLiteral("ks_alpha"));
    h.select(QStringLiteral("w1"), QStringLiteral("L1"));
    // Stored after the sign-in, which would leave it alone anyway, so that the removal has a
    // foreign item it could wrongly delete.
    h.storeLegacyToken("ks_legacy");

    runTask(h.state->removeAccount(1));
    EXPECT_TRUE(h.state->authState().isSignedOut());
    EXPECT_TRUE(h.settings().accounts.empty());
    EXPECT_FALSE(h.settings().activeAccountID.has_value());
    EXPECT_FALSE(h.settings().lastLocation.has_value());
    EXPECT_FALSE(h.settings().preferredWorkspaceID.has_value());
    EXPECT_FALSE(h.state->tokenProvider()->authorizationValue().has_value());
    EXPECT_FALSE(h.state->currentContext());
    EXPECT_TRUE(h.state->hierarchy().workspaces().empty());
    EXPECT_FALSE(h.hasToken(1));
    EXPECT_TRUE(h.hasLegacyToken()) << "the legacy item is not the account's";
}

// User 1 signs in last and is active, so removing user 2 needs no account change. The session, its
// list and the count of requests stay as they were.
TEST(AppStateAccounts, RemovingAnInactiveAccountTouchesOnlyIt)
{
    AppStateHarness h;
    h.signIn(QStringLiteral("ks_beta"));
    h.signIn(QStringLiteral("ks_alpha"));
    h.select(QStringLiteral("w1"), QStringLiteral("L1"));
    const auto requests = h.fake.requestCount();

    runTask(h.state->removeAccount(2));
    EXPECT_FALSE(h.hasToken(2));
    EXPECT_EQ(h.settings().accountLocations.count(QStringLiteral("2")), 0u);
    EXPECT_EQ(h.signedInUser(), 1);
    EXPECT_EQ(h.selectedListID(), QStringLiteral("L1"));
    EXPECT_EQ(h.fake.requestCount(), requests);
}

// Holds the user, workspace and space replies at three gates to set the order: a load is started
// from elsewhere first, and the launch check asks for the same data while that load is still
// running.
TEST(AppStateAccounts, TheLastListIsReopenedThroughLoadsAlreadyRunning)
{
    // The picker (or anything else) asked for the workspaces or the lists first; the launch
    // check joins that load instead of finding nothing.
    for (const bool entriesToo : {false, true}) {
        SCOPED_TRACE(entriesToo ? "workspaces and the lists already loading" : "workspaces already loading");
        AppStateHarness h;
        Gate spaces;
        // Opens the gates also when an ASSERT returns early, so that no handler is left waiting.
        // It is declared after the harness and the gate, and so runs before either is destroyed.
        const auto openGates = qScopeGuard([&] {
            h.userGate.open();
            h.teamGate.open();
            spaces.open();
        });
        h.storeToken(1, "ks_alpha");
        makeActive(h, 1);
        h.state->settings().mutate([](AppSettings &s) {
            s.lastLocation = SavedLocation{QStringLiteral("w1"), QStringLiteral("L2"), QStringLiteral("Bugs"),
                                           QStringLiteral("Product")};
        });
        h.fake.onHandler("GET", "user", h.userGate.holding([](const RecordedRequest &) {
            return FakeReply::json(userJson(1, "alpha"));
        }));
        h.fake.onHandler("GET", "team", h.teamGate.holding([](const RecordedRequest &) {
            return FakeReply::json(R"({"teams":[{"id":"w1","name":"Acme"}]})");
        }));
        h.fake.onHandler("GET", "team/w1/space", spaces.holding([](const RecordedRequest &) {
            return FakeReply::json(R"({"spaces":[{"id":"s1","name":"Product"}]})");
        }));

        h.state->bootstrap();
        ASSERT_TRUE(spinUntil([&] { return h.userGate.waiting() == 1; }));
        // Begun while the launch check still waits for its user, so this load is the first to ask
        // for the workspaces.
        auto workspaces = h.state->hierarchy().loadWorkspaces(false);
        ASSERT_TRUE(spinUntil([&] { return h.teamGate.waiting() == 1; }));
        // Has a value only in the second case, since a task can't be started and left out at the
        // same time.
        std::optional<QCoro::Task<void>> entries;
        if (entriesToo) {
            entries = h.state->hierarchy().loadEntries(QStringLiteral("w1"), false);
            ASSERT_TRUE(spinUntil([&] { return spaces.waiting() == 1; }));
        }
        h.userGate.open();
        // Signed in with the other gates still closed, so the launch comes to its load while the
        // earlier one is unfinished.
        ASSERT_TRUE(spinUntil([&] { return h.signedInUser() == 1; }));
        h.teamGate.open();
        spaces.open();
        runTask(std::move(workspaces));
        if (entries) {
            runTask(std::move(*entries));
        }
        ASSERT_TRUE(spinUntil([&] { return h.selectedListID() == QStringLiteral("L2"); }))
            << "the last list was not reopened";
        // One request each shows that the launch joined the running load instead of sending its
        // own.
        EXPECT_EQ(h.fake.requestsTo("GET", "team").size(), 1u);
        EXPECT_EQ(h.fake.requestsTo("GET", "team/w1/space").size(), 1u);
    }
}

// signIn() reports success only if the state ends signed in as that user. Passing its own check is
// not enough, because the account switch that follows can still fail or be overtaken.
TEST(AppStateSignIn, ASignInThatDoesNotEndSignedInIsNoSuccess)
{
    struct Case
    {
        const char *name;
        // The sign-in's own check of the token passes; its account switch checks the token
        // again, and that second check fails, or another account is switched to meanwhile.
        bool secondCheckFails;
        bool switchMeanwhile;
        std::optional<QString> expected;
        std::optional<std::int64_t> signedIn;
    };
    // With a 503 the sign-in gives the service's message and nobody is signed in. With a switch in
    // between it gives the interrupted text, and user 2 stays signed in.
    const std::vector<Case> cases{
        {"the switch's check fails", true, false, QStringLiteral("Service unavailable"), std::nullopt},
        {"another account is switched to meanwhile", false, true, AppState::signInInterruptedText(), 2},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        AppStateHarness h;
        h.storeToken(2, "ks_beta");
        h.state->settings().mutate([](AppSettings &s) {
            s.accounts.push_back(StoredAccount{2, QStringLiteral("beta"), std::nullopt, std::nullopt, std::nullopt});
        });
        std::atomic<int> checks{0};
        h.fake.onHandler("GET", "user", [&](const RecordedRequest &request) {
            // Beta's checks are answered first and not counted, so the switch can't disturb the
            // count of alpha's.
            if (AppStateHarness::token(request) == "ks_beta") {
                return FakeReply::json(userJson(2, "beta"));
            }
            // Alpha's first check is the sign-in's own and passes at once; the next one, made by
            // its account switch, is held at the gate.
            if (++checks == 1) {
                return FakeReply::json(userJson(1, "alpha"));
            }
            return h.userGate.holding([&c](const RecordedRequest &) {
                return c.secondCheckFails ? serviceError("Service unavailable", 503)
                                          : FakeReply::json(userJson(1, "alpha"));
            })(request);
        });
        auto signingIn = h.state->signIn(QStringLiteral("ks_alpha"));
        // One request at the gate means the first check has passed and the sign-in is inside its
        // account switch.
        ASSERT_TRUE(spinUntil([&] { return h.userGate.waiting() == 1; }));
        std::optional<QCoro::Task<void>> switching;
        if (c.switchMeanwhile) {
            // Its check isn't held, so it can take over while alpha's is still waiting.
            switching = h.state->switchAccount(2, false);
        }
        h.userGate.open();
        // In the second case alpha's held check succeeds after all, and the sign-in must still not
        // call itself a success.
        EXPECT_EQ(runTask(std::move(signingIn)), c.expected);
        if (switching) {
            runTask(std::move(*switching));
        }
        ASSERT_TRUE(spinUntil([&] { return h.fake.inFlight() == 0; }));
        QCoreApplication::processEvents();
        EXPECT_EQ(h.signedInUser(), c.signedIn);
    }

    // The state gone before the check ends: nothing to report as success either.
    AppStateHarness h;
    std::atomic<int> checks{0};
    h.fake.onHandler("GET", "user", [&](const RecordedRequest &request) {
        return ++checks == 1 ? FakeReply::json(userJson(1, "alpha"))
                             : h.userGate.holding([](const RecordedRequest &) {
                                   return FakeReply::json(userJson(1, "alpha"));
                               })(request);
    });
    auto signingIn = h.state->signIn(QStringLiteral("ks_alpha"));
    ASSERT_TRUE(spinUntil([&] { return h.userGate.waiting() == 1; }));
    // Destroys the state while the sign-in is suspended. The task outlives it and, once the gate
    // opens, has to finish without it and give the interrupted text.
    h.state.reset();
    h.userGate.open();
    EXPECT_EQ(runTask(std::move(signingIn)), AppState::signInInterruptedText());
}

// The saved list ID matches none of the lists in w1, so nothing is selected. The workspace is
// still there, and it stays the preferred one.
TEST(AppStateAccounts, ASavedListThatIsGoneLeavesItsWorkspacePreferred)
{
    AppStateHarness h;
    h.storeToken(1, "ks_alpha");
    makeActive(h, 1);
    h.state->settings().mutate([](AppSettings &s) {
        s.lastLocation = SavedLocation{QStringLiteral("w1"), QStringLiteral("deleted"), QStringLiteral("Old"),
                                       QStringLiteral("Product")};
    });
    // Forced, so that user 1 already being the active account in the settings can't turn the
    // switch into nothing.
    runTask(h.state->switchAccount(1, true));
    EXPECT_FALSE(h.selectedListID().has_value());
    EXPECT_EQ(h.settings().preferredWorkspaceID, QStringLiteral("w1"));
}

// A screenshot and a pasted file kept for the next task while a submission stays on show
// are the user's, as the draft behind the submission is: switching to another account,
// signing out (and in as another user) or removing the active account keeps them, with their
// private copies, and the next task starts with them.
TEST(AppStateAccounts, WhatIsKeptForTheNextTaskStaysAcrossAnAccountChange)
{
    struct Case
    {
        const char *name;
        // Run with user 2 signed in and both captures kept.
        std::function<void(AppStateHarness &)> change;
    };
    const std::vector<Case> cases{
        {"switching", [](AppStateHarness &h) { runTask(h.state->switchAccount(1, false)); }},
        {"signing out", [](AppStateHarness &h) { h.state->signOut(); }},
        {"signing out and in as another user",
         [](AppStateHarness &h) {
             h.state->signOut();
             h.signIn(QStringLiteral("ks_alpha"));
         }},
        {"removing the active account", [](AppStateHarness &h) { runTask(h.state->removeAccount(2)); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        AppStateHarness h;
        h.signIn(QStringLiteral("ks_alpha"));
        // Beta is signed in last and so is the active account; alpha is there to move to.
        h.signIn(QStringLiteral("ks_beta"));
        // Set by hand, with no job behind it. While a submission is on show, what is captured or
        // pasted is kept aside instead of joining the draft.
        h.state->setForegroundSubmit(
            ForegroundSubmitSession{QUuid::createUuid(), QStringLiteral("Write docs"), ForegroundSubmitPhase::creating()});
        QImage picture(8, 6, QImage::Format_RGB32);
        picture.fill(Qt::darkCyan);
        // Writes the private copy of the picture whose existence is checked after the change.
        const std::optional<StagedAttachment> shot = AttachmentStaging::stage(picture);
        ASSERT_TRUE(shot.has_value());
        runTask(h.state->takeCapture(DraftCapture{*shot, DraftCapture::Kind::screenshot, true, std::nullopt}));
        const StagedAttachment pasted = stagedFile(h.folders.tempDir(), QStringLiteral("invoice.pdf"));
        h.state->takePastedFiles({pasted});
        ASSERT_EQ(h.state->keptCaptures().size(), 2U);
        // Made after both captures were taken, so it counts only signals caused by the account
        // change.
        QSignalSpy keptChanged(h.state.get(), &AppState::keptCapturesChanged);

        c.change(h);
        EXPECT_EQ(h.state->keptCaptures().size(), 2U) << "what was kept for the next task went with the account";
        EXPECT_EQ(keptChanged.count(), 0) << "the note under the submission changed";
        EXPECT_TRUE(QFile::exists(shot->fileURL.toLocalFile())) << "the screenshot's private copy is gone";
        // With the submission gone, the kept captures move to the draft in the order they came:
        // the screenshot, then the pasted file.
        h.state->dismissForegroundSubmit();
        EXPECT_EQ(h.state->draft().attachments(), (TaskDraft::Attachments{*shot, pasted}));
        EXPECT_TRUE(h.state->keptCaptures().empty());
    }
}

// A failure on show when the account changes (from the account menu, or signing out and in
// again) stays with its Retry, which still sends the task for the account it was written
// for; "Back to editing" then brings back the failed task's own text and files, without
// the values that named things of the old account's list, and the task can be sent from
// the account now signed in.
TEST(AppStateAccounts, AFailedTaskKeepsItsTextAcrossAnAccountChange)
{
    // When and how the account changes: after the failure is on show, or while the creation is
    // still at the fake. Each way ends with user 2 signed in.
    enum class Change { switchOnTheFailure, switchWhileCreating, signOutAndIn, removeTheActiveAccount };
    struct Case
    {
        const char *name;
        Change change;
        bool retryFirst;
    };
    const std::vector<Case> cases{
        {"switching on the failure", Change::switchOnTheFailure, false},
        {"switching on the failure, then Retry", Change::switchOnTheFailure, true},
        {"switching while it is created", Change::switchWhileCreating, false},
        {"signing out and in to another account", Change::signOutAndIn, false},
        {"removing the active account", Change::removeTheActiveAccount, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        AppStateHarness h;
        Gate creation;
        // Lets a held creation go if an ASSERT leaves the loop's body early, before the harness is
        // destroyed.
        const auto openCreation = qScopeGuard([&] { creation.open(); });
        // Refuses each creation in L1, so a Retry fails as well and leaves a failure to go back
        // from.
        const FakeHandler refuse = [](const RecordedRequest &) { return serviceError("List is archived", 400); };
        // Held only where the switch must come before the refusal; elsewhere the failure arrives
        // first.
        h.fake.onHandler("POST", "list/L1/task", c.change == Change::switchWhileCreating ? creation.holding(refuse)
                                                                                          : refuse);
        h.fake.on("POST", "list/L3/task",
                  FakeReply::json(R"({"id":"t3","name":"Call the plumber","url":"https://app.example/t/t3"})"));
        h.fake.on("POST", "task/t3/attachment", FakeReply::json(R"({"id":"a3","title":"upload"})"));
        h.signIn(QStringLiteral("ks_beta"));
        h.signIn(QStringLiteral("ks_alpha"));
        h.select(QStringLiteral("w1"), QStringLiteral("L1"));

        // This reference is used again after the account change, so the state has to empty and
        // refill the same draft object.
        TaskDraft &draft = h.state->draft();
        const StagedAttachment photo = stagedFile(h.folders.tempDir(), QStringLiteral("sink.png"));
        draft.setName(QStringLiteral("Call the plumber"));
        draft.setDescriptionText(QStringLiteral("The kitchen sink leaks."));
        draft.setPriority(2);
        // The status and the tags name things of L1 and are dropped later on, while the name,
        // description, priority and files come back.
        draft.setStatus(QStringLiteral("open"));
        draft.setTags({QStringLiteral("home")});
        draft.setAttachments({photo});
        h.state->submitDraft();
        // Reads the state anew at each call, since both the submission and its phase change during
        // the test.
        const auto failed = [&] {
            return h.state->foregroundSubmit() && h.state->foregroundSubmit()->phase.is<ForegroundSubmitPhase::Failed>();
        };
        // A file pasted and a screenshot taken while the submission is on show wait for the
        // next task, which "Back to editing" makes this one again.
        const StagedAttachment pasted = stagedFile(h.folders.tempDir(), QStringLiteral("invoice.pdf"));
        QImage picture(8, 6, QImage::Format_RGB32);
        picture.fill(Qt::darkCyan);
        const std::optional<StagedAttachment> shot = AttachmentStaging::stage(picture);
        ASSERT_TRUE(shot.has_value());
        // Called only with a submission on show, or the files would go to the draft. An ASSERT
        // inside it returns from the lambda alone, which is why the callers wrap it in
        // ASSERT_NO_FATAL_FAILURE.
        const auto keepForTheNextTask = [&] {
            h.state->takePastedFiles({pasted});
            runTask(h.state->takeCapture(DraftCapture{*shot, DraftCapture::Kind::screenshot, true, std::nullopt}));
            ASSERT_EQ(h.state->keptCaptures().size(), 2U);
        };
        if (c.change == Change::switchWhileCreating) {
            // The request has left with alpha's token before the account changes under it.
            ASSERT_TRUE(spinUntil([&] { return creation.waiting() == 1; }));
            ASSERT_NO_FATAL_FAILURE(keepForTheNextTask());
            runTask(h.state->switchAccount(2, false));
            creation.open();
        }
        // In the held case the refusal comes in after the switch, and must still show as this
        // submission's failure.
        ASSERT_TRUE(spinUntil(failed));
        if (c.change != Change::switchWhileCreating) {
            ASSERT_NO_FATAL_FAILURE(keepForTheNextTask());
        }
        if (c.change == Change::switchOnTheFailure) {
            runTask(h.state->switchAccount(2, false));
        } else if (c.change == Change::signOutAndIn) {
            h.state->signOut();
            h.signIn(QStringLiteral("ks_beta"));
        } else if (c.change == Change::removeTheActiveAccount) {
            runTask(h.state->removeAccount(1));
        }
        ASSERT_EQ(h.signedInUser(), 2);
        EXPECT_EQ(h.state->keptCaptures().size(), 2U) << "what was kept for the next task went with the account";

        // The failure is still on show, with its Retry.
        ASSERT_TRUE(failed());
        const std::optional<QUuid> retry = h.state->foregroundSubmit()->phase.as<ForegroundSubmitPhase::Failed>()->retryJobID;
        ASSERT_TRUE(retry.has_value());
        // The queue must still have the job, even with its account signed out or removed, for
        // Retry to work.
        ASSERT_TRUE(h.state->submitQueue().failedJob(*retry).has_value());
        if (c.retryFirst) {
            // Counted first, as the submission itself already sent one: with 1 before, Retry makes
            // it 2.
            const std::size_t before = h.fake.requestsTo("POST", "list/L1/task").size();
            h.state->retryForegroundSubmit(*retry);
            // L1 refuses again, so the retry ends where it began, as a failure on show.
            ASSERT_TRUE(spinUntil([&] { return failed() && h.fake.inFlight() == 0; }));
            const std::vector<RecordedRequest> sent = h.fake.requestsTo("POST", "list/L1/task");
            ASSERT_EQ(sent.size(), before + 1) << "Retry sent nothing";
            // User 2 is signed in by now, but the job keeps the account it was written for.
            EXPECT_EQ(AppStateHarness::token(sent.back()), "ks_alpha") << "sent for another account";
        }

        h.state->backToEditing();
        EXPECT_FALSE(h.state->foregroundSubmit().has_value());
        EXPECT_EQ(draft.name(), QStringLiteral("Call the plumber")) << "the failed task's text is gone";
        EXPECT_EQ(draft.descriptionText(), QStringLiteral("The kitchen sink leaks."));
        EXPECT_EQ(draft.priority(), 2);
        // The task's own file comes first, then the kept ones in the order they were taken: the
        // pasted file, then the screenshot.
        EXPECT_EQ(draft.attachments(), (TaskDraft::Attachments{photo, pasted, *shot}));
        // Those named things of the old account's list.
        EXPECT_FALSE(draft.status().has_value());
        EXPECT_TRUE(draft.tags().empty());

        // Sent again from the account now signed in, to its list.
        h.select(QStringLiteral("w2"), QStringLiteral("L3"));
        // Choosing a list must not empty the draft that was just brought back.
        EXPECT_EQ(draft.name(), QStringLiteral("Call the plumber"));
        h.state->submitDraft();
        ASSERT_TRUE(spinUntil([&] { return h.fake.requestsTo("POST", "list/L3/task").size() == 1; }));
        const std::vector<RecordedRequest> sent = h.fake.requestsTo("POST", "list/L3/task");
        EXPECT_EQ(AppStateHarness::token(sent.front()), "ks_beta");
        EXPECT_NE(sent.front().body.find("Call the plumber"), std::string::npos) << sent.front().body;
        // Each file goes once, with the token of the account now signed in.
        ASSERT_TRUE(spinUntil([&] { return h.fake.requestsTo("POST", "task/t3/attachment").size() >= 3; }));
        // The wait above ends at three uploads; settling gives a surplus fourth the time to arrive
        // and be counted.
        h.settle();
        // A multiset keeps duplicates, so a file sent twice would make the comparison fail, while
        // the order of the uploads doesn't matter.
        std::multiset<std::string> uploaded;
        for (const RecordedRequest &upload : h.fake.requestsTo("POST", "task/t3/attachment")) {
            EXPECT_EQ(AppStateHarness::token(upload), "ks_beta");
            for (const auto &file : upload.multipartFiles) {
                uploaded.insert(file.first);
            }
        }
        EXPECT_EQ(uploaded, (std::multiset<std::string>{photo.filename.toStdString(), pasted.filename.toStdString(),
                                                        shot->filename.toStdString()}));
    }
}
