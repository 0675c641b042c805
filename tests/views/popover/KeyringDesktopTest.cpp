// The popover of a signed-in account whose token the session's gnome-keyring holds in a
// collection that is locked: at start, after "Try again", after the keyring was unlocked
// elsewhere and at an account switch, with the keyring's own unlock prompt answered on the
// test session's display as a person would.

#include "app/AppState.h"
#include "features/popover/PopoverFace.h"
#include "platform/LibsecretSecretStore.h"
#include "support/Uuid.h"
#include "testsupport/DesktopDriver.h"
#include "testsupport/FakeKestrikService.h"
#include "testsupport/FakeSleeper.h"
#include "testsupport/KeyringCollection.h"
#include "testsupport/RunTask.h"
#include "testsupport/TestEnvironment.h"
#include "views/popover/CapturePopoverView.h"
#include "views/popover/KeyringUnavailableView.h"
#include "views/popover/OnboardingView.h"
#include "views/style/BusyButton.h"

#include <QDir>
#include <QGuiApplication>
#include <QLabel>
#include <QTest>

#include <gtest/gtest.h>

using namespace kestrik;
using namespace kestrik::views;
using namespace kestrik::test;
using namespace std::chrono_literals;

namespace {

const QString collectionPassword = QStringLiteral("test-collection");

std::string userJson(std::int64_t id, const std::string &name)
{
    return R"({"user":{"id":)" + std::to_string(id) + R"(,"username":")" + name + R"("}})";
}

// The shell's popover, counted: it closes for the keyring's prompt.
struct CountingPopover final : PopoverControlling
{
    int closed = 0;
    void showPopover() override {}
    void closePopover() override { ++closed; }
};

// Accounts 1 ("ks_alpha") and 2 ("ks_beta") are stored, 1 is active, and both tokens are
// in a collection of the keyring that is locked.
struct LockedKeyring : ::testing::Test
{
    ScopedUserFolders folders;
    FakeKestrikService fake;
    const QString appId = QStringLiteral("test.kestrikbar.") + newUuidString();
    std::unique_ptr<KeyringCollection> collection;
    std::unique_ptr<AppState> state;
    std::unique_ptr<CapturePopoverView> popover;
    CountingPopover shell;

    void SetUp() override
    {
        if (!DesktopDriver::available() || QGuiApplication::platformName() != QLatin1String("xcb")) {
            GTEST_SKIP() << "needs the test session's X display and keyring";
        }
        collection = std::make_unique<KeyringCollection>(collectionPassword);
        ASSERT_TRUE(collection->isMade()) << "gnome-keyring made no collection";
        collection->store(appId, QStringLiteral("kestrik-token-1"), "ks_alpha");
        collection->store(appId, QStringLiteral("kestrik-token-2"), "ks_beta");
        collection->lock();
        fake.onHandler("GET", "user", [](const RecordedRequest &request) {
            const std::string token = request.header("Authorization").value_or("");
            if (token == "ks_alpha") {
                return FakeReply::json(userJson(1, "alpha"));
            }
            if (token == "ks_beta") {
                return FakeReply::json(userJson(2, "beta"));
            }
            return FakeReply::json(R"({"err":"Token invalid","ECODE":"X_1"})", 401);
        });
        fake.on("GET", "team", FakeReply::json(R"({"teams":[]})"));

        AppStateDependencies deps;
        deps.secrets = std::make_shared<platform::LibsecretSecretStore>();
        deps.applicationId = appId;
        deps.baseURL = fake.apiRoot();
        deps.sleeper = std::make_shared<FakeSleeper>();
        state = std::make_unique<AppState>(std::move(deps));
        state->setPopoverController(&shell);
        state->settings().mutate([](AppSettings &s) {
            s.accounts = {StoredAccount{1, QStringLiteral("alpha"), std::nullopt, std::nullopt, std::nullopt},
                          StoredAccount{2, QStringLiteral("beta"), std::nullopt, std::nullopt, std::nullopt}};
            s.activeAccountID = 1;
        });
        popover = std::make_unique<CapturePopoverView>(*state, [] {});
        popover->show();
    }

    void TearDown() override
    {
        popover.reset();
        state.reset();
        fake.stop();
        collection.reset();
    }

    // Once the check has ended, whichever way.
    [[nodiscard]] bool checked() const
    {
        return spinUntil([&] { return !state->authState().isValidating(); }, 30s);
    }

    [[nodiscard]] std::optional<std::int64_t> signedInUser() const
    {
        const auto &user = state->authState().user();
        return user ? std::optional(user->id) : std::nullopt;
    }

    [[nodiscard]] KeyringUnavailableView *keyringFace() const
    {
        return qobject_cast<KeyringUnavailableView *>(popover->faceWidget());
    }

    void tryAgain() const
    {
        ASSERT_NE(keyringFace(), nullptr);
        QTest::mouseClick(keyringFace()->tryAgainButton(), Qt::LeftButton);
    }

    void saveShot(const QString &name) const
    {
        const QString folder = QStringLiteral(KESTRIK_SHOTS_DIR);
        QDir().mkpath(folder);
        popover->grab().save(folder + QLatin1Char('/') + name + QStringLiteral(".png"));
    }
};

} // namespace

// The token is there but locked away: the popover says so and never asks for it, the account
// stays active, and "Try again" shows the keyring's own prompt; a keyring unlocked elsewhere
// gives the token without one.
TEST_F(LockedKeyring, ALockedKeyringAtStartIsSaidAndTriedAgainInsteadOfAskingForTheToken)
{
    // The launch reads the token; the keyring asks to be unlocked and the person declines.
    UnlockPromptAnswer declined(std::nullopt);
    state->bootstrap();
    ASSERT_TRUE(declined.wait()) << "the keyring showed no unlock prompt";
    ASSERT_TRUE(checked());
    EXPECT_EQ(popover->face(), PopoverFace::keyringUnavailable);
    EXPECT_EQ(popover->findChild<OnboardingView *>(), nullptr) << "the popover asks for the token again";
    ASSERT_NE(keyringFace(), nullptr);
    EXPECT_EQ(keyringFace()->messageLabel()->text(), QStringLiteral("The desktop keyring is locked."));
    EXPECT_EQ(state->settings().settings().activeAccountID, 1) << "the account is no longer the active one";
    EXPECT_EQ(state->settings().settings().accounts.size(), 2u);
    EXPECT_EQ(fake.requestCount(), 0u) << "a request went out without the token";
    saveShot(QStringLiteral("face-keyring-locked"));

    // "Try again" closes the popover, which would keep the keyboard from the prompt, and asks
    // the keyring again; declined again, the popover still says why.
    UnlockPromptAnswer declinedAgain(std::nullopt);
    ASSERT_NO_FATAL_FAILURE(tryAgain());
    EXPECT_EQ(shell.closed, 1);
    ASSERT_TRUE(declinedAgain.wait()) << "Try again showed no unlock prompt";
    ASSERT_TRUE(checked());
    EXPECT_EQ(popover->face(), PopoverFace::keyringUnavailable);

    // Unlocked by the person elsewhere: "Try again" reads the token and signs the account in.
    collection->unlock();
    ASSERT_NO_FATAL_FAILURE(tryAgain());
    ASSERT_TRUE(spinUntil([&] { return signedInUser() == 1; }, 30s));
    EXPECT_EQ(popover->face(), PopoverFace::signedIn);
    EXPECT_FALSE(state->keyringFailure().has_value());
    // The token checked is written back where it was read: still one item.
    EXPECT_EQ(KeyringCollection::itemCount(appId, QStringLiteral("kestrik-token-1")), 1);
}

// A switch to an account whose token is locked away says so in the same way, and the account
// switched to stays the active one; "Try again" unlocked at the prompt signs it in.
TEST_F(LockedKeyring, ASwitchToAnAccountWhoseTokenIsLockedAwayIsSaidAndTriedAgain)
{
    collection->unlock();
    state->bootstrap();
    ASSERT_TRUE(spinUntil([&] { return signedInUser() == 1; }, 30s));
    collection->lock();

    UnlockPromptAnswer declined(std::nullopt);
    auto switching = state->switchAccount(2, false);
    ASSERT_TRUE(declined.wait()) << "the keyring showed no unlock prompt";
    runTask(std::move(switching));
    EXPECT_EQ(popover->face(), PopoverFace::keyringUnavailable);
    EXPECT_EQ(state->settings().settings().activeAccountID, 2);
    EXPECT_FALSE(state->tokenProvider()->authorizationValue().has_value()) << "the other account's token stayed";

    UnlockPromptAnswer unlocked(collectionPassword);
    ASSERT_NO_FATAL_FAILURE(tryAgain());
    ASSERT_TRUE(unlocked.wait()) << "Try again showed no unlock prompt";
    ASSERT_TRUE(spinUntil([&] { return signedInUser() == 2; }, 30s));
    EXPECT_EQ(KeyringCollection::itemCount(appId, QStringLiteral("kestrik-token-2")), 1);
}

// Pasting the token again (in Settings → Account) while its item is locked away asks the
// keyring to unlock it rather than storing a second item beside it; declined, the sign-in
// says why and the one item stays.
TEST_F(LockedKeyring, ATokenPastedAgainIsNeverStoredASecondTime)
{
    UnlockPromptAnswer declined(std::nullopt);
    auto signingIn = state->signIn(QStringLiteral("ks_alpha"));
    ASSERT_TRUE(declined.wait()) << "the keyring showed no unlock prompt";
    EXPECT_EQ(runTask(std::move(signingIn)),
              QStringLiteral("Couldn't save your API token to the desktop keyring: the keyring is locked."));
    EXPECT_EQ(KeyringCollection::itemCount(appId, QStringLiteral("kestrik-token-1")), 1);

    // Unlocked at the prompt, the one item takes the token and the account signs in.
    UnlockPromptAnswer unlocked(collectionPassword);
    signingIn = state->signIn(QStringLiteral("ks_alpha"));
    ASSERT_TRUE(unlocked.wait()) << "the keyring showed no unlock prompt";
    EXPECT_EQ(runTask(std::move(signingIn)), std::nullopt);
    EXPECT_EQ(signedInUser(), 1);
    EXPECT_EQ(KeyringCollection::itemCount(appId, QStringLiteral("kestrik-token-1")), 1);
}
