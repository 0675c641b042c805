// The Attachments tab over a central state whose secrets live in the test session's real
// Secret Service (a service name of its own per test), with Google's token endpoint as a
// loopback fake and the browser played by the test behind the desktop's URL hand-off.

#include "SettingsTestSupport.h"
#include "app/AppState.h"
#include "features/storage/GoogleDriveAuthManager.h"
#include "platform/InMemorySecretStore.h"
#include "platform/LibsecretSecretStore.h"
#include "support/Uuid.h"
#include "testsupport/FakeKestrikService.h"
#include "testsupport/PrivateSessionBus.h"
#include "testsupport/RunTask.h"
#include "testsupport/TestEnvironment.h"
#include "views/settings/AttachmentStorageSettingsView.h"
#include "views/settings/SettingsForm.h"
#include "views/settings/SettingsTabStrip.h"
#include "views/settings/SettingsView.h"
#include "views/settings/SettingsWindow.h"
#include "views/style/BusyButton.h"

#include <QApplication>
#include <QComboBox>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QProcess>
#include <QPushButton>
#include <QTest>
#include <QUrlQuery>

#include <httplib.h>

#include <gtest/gtest.h>

#include <thread>

using namespace kestrik;
using namespace kestrik::views;
using namespace kestrik::test;

namespace kestrik::test {

// The user's browser as the desktop hands it an address: it answers Google's consent page
// by going back to the program's loopback address with a code, from a thread of its own, or
// stays silent like a tab the user never finishes.
class ConsentBrowser : public QObject
{
    Q_OBJECT
public:
    // Read at the moment an address is opened, so a test sets it before clicking sign-in; changing
    // it later affects only the next address.
    bool answers = true;
    // Filled before `answers` is looked at, so an address the browser stays silent on is recorded
    // too.
    std::vector<QUrl> opened;

    // Destroying a std::thread that is still joinable ends the process, so the threads are joined
    // before the vector goes.
    ~ConsentBrowser() override { finish(); }

    // Blocks until each request thread has ended. Clearing the vector makes a second call
    // harmless: TearDown calls this and the destructor calls it again, and joining a thread twice
    // throws.
    void finish()
    {
        for (std::thread &thread : m_threads) {
            thread.join();
        }
        m_threads.clear();
    }

public Q_SLOTS:
    // Qt finds this slot by the name given to setUrlHandler, so the name "open", the single QUrl
    // parameter and Q_OBJECT all have to stay.
    void open(const QUrl &address)
    {
        opened.push_back(address);
        if (!answers) {
            return;
        }
        const QUrlQuery query(address);
        // The redirect address travels percent-encoded inside the query; only the fully decoded
        // form parses into a URL with a usable port and path.
        const QUrl redirect(query.queryItemValue(QStringLiteral("redirect_uri"), QUrl::FullyDecoded));
        // The target is built already encoded: the code `4%2Fcode` reaches the program as
        // `4/code`, and the state is copied in its encoded form so that it comes back as it was
        // sent.
        const std::string target = (redirect.path() + QStringLiteral("?code=4%2Fcode&state=")
                                    + query.queryItemValue(QStringLiteral("state"), QUrl::FullyEncoded))
                                       .toStdString();
        // Get blocks until it has a reply, while this slot runs inside the call that opens the
        // address, so the request goes on its own thread. Port and target are captured by value
        // because the slot's locals are gone by the time they are used.
        m_threads.emplace_back([port = redirect.port(), target] {
            httplib::Client client("127.0.0.1", port);
            // The target is encoded already and has to go out exactly as written.
            client.set_url_encode(false);
            // Limits the wait for a silent peer to 20 seconds, which also keeps the join in
            // finish() from hanging on it.
            client.set_read_timeout(20);
            client.Get(target.c_str());
        });
    }

private:
    std::vector<std::thread> m_threads;
};

} // namespace kestrik::test

namespace {

// These account names have to match the ones the tab saves under, because the tests look the items
// up in the store directly.
const QString accessKeyItem = QStringLiteral("cloudflare-r2-access-key");
const QString secretKeyItem = QStringLiteral("cloudflare-r2-secret-key");

struct AttachmentsTab : ::testing::Test
{
    // Declared first, so it is in place before the other members are built and is destroyed after
    // them.
    ScopedUserFolders folders;
    FakeKestrikService google;
    // Fixed for the life of the fixture: the state writes under this id, and stored() and TearDown
    // must use the same one to find and remove those items.
    const QString appId = QStringLiteral("test.kestrikbar.") + newUuidString();
    // A derived fixture may put another store here, but only before AttachmentsTab::SetUp runs,
    // since that hands the current one to the state.
    std::shared_ptr<platform::SecretStore> secrets = std::make_shared<platform::LibsecretSecretStore>();
    ConsentBrowser browser;
    std::unique_ptr<AppState> state;
    // Turns null by itself when the window is destroyed, which is how the tests see that closing
    // really deleted it.
    QPointer<SettingsWindow> window;

    // The fake's replies, the endpoints and the URL handler are all set before the window opens,
    // so nothing the tab starts can reach a real service or browser.
    void SetUp() override
    {
        // The same token reply answers whatever path is asked for. Its refresh token, `1//r`, is
        // the value the Drive test later expects in the keyring.
        google.onAnything([](const RecordedRequest &) {
            return FakeReply::json(R"({"access_token":"ya29.a","expires_in":3599,"refresh_token":"1//r",)"
                                   R"("token_type":"Bearer"})");
        });
        AppStateDependencies deps;
        // Shared rather than moved: the fixture keeps its own pointer for stored() and for the
        // removals in TearDown.
        deps.secrets = secrets;
        deps.applicationId = appId;
        deps.baseURL = google.apiRoot();
        // Keeps the fake's scheme, host and port and replaces only the path.
        const auto at = [this](const QString &path) {
            QUrl url = google.origin();
            url.setPath(path);
            return url;
        };
        // The values are positional: the third is the consent address handed to the browser and
        // the fourth the token address. All of them point at the one fake, so google.requests()
        // can show whether anything was sent.
        deps.storageEndpoints = StorageEndpoints{google.origin(), google.origin(), at(QStringLiteral("/o/oauth2/v2/auth")),
                                                 at(QStringLiteral("/token")), google.origin()};
        deps.googleOAuthClient = GoogleOAuthClient::make(QStringLiteral("kestrik-test.apps.example"), QString());
        state = std::make_unique<AppState>(std::move(deps));
        // The handler is registered for the whole process and only for http, the scheme of the
        // fake's addresses. It refers to this fixture's browser, so TearDown has to unset it
        // before the browser is destroyed.
        QDesktopServices::setUrlHandler(QStringLiteral("http"), &browser, "open");
        openWindow();
    }

    // The order matters: the window goes before the state it refers to, a running sign-in is
    // cancelled before the browser threads are joined, and the stored items are removed while the
    // state still exists.
    void TearDown() override
    {
        // Null after a test has closed the window itself, and deleting null does nothing.
        delete window.data();
        state->googleDriveAuth()->cancel();
        settle();
        browser.finish();
        QDesktopServices::unsetUrlHandler(QStringLiteral("http"));
        // Goes through the state, so it must come before the reset below. A real keyring outlives
        // the process, and items left here would stay in it.
        state->storageCredentials()->clearGoogleTokens();
        secrets->remove(appId, accessKeyItem);
        secrets->remove(appId, secretKeyItem);
        google.stop();
        state.reset();
    }

    // Also called by tests to reopen after a close. Nothing here owns the window: closing it or
    // the delete in TearDown frees it, so call this only once the previous window is gone.
    void openWindow()
    {
        window = new SettingsWindow(*state);
        window->present();
        showTab(QStringLiteral("Attachments"));
    }

    // Shows a tab and waits for what it asks of the keyring.
    void showTab(const QString &title)
    {
        showSettingsTab(*window, title);
        waitForKeyring();
    }

    // Until the tab has every answer of the keyring it asked for.
    void waitForKeyring() const
    {
        // An ASSERT in a helper returns from the helper only. After a timeout the test is marked
        // as failed but carries on with its next line.
        ASSERT_TRUE(spinUntil([&] { return !tab().isUsingKeyring(); }));
        settle();
    }
    static void settle() { settleSettings(); }
    void saveShot(const QString &name) const { saveSettingsShot(*window, name); }

    // Dereferences the window, so it must not be called between closing the window and
    // openWindow().
    AttachmentStorageSettingsView &tab() const { return *window->view()->attachmentsTab(); }
    // Returns a copy of the settings as they are now; call it again after each change instead of
    // keeping the result.
    AppSettings settings() const { return state->settings().settings(); }
    // Asks about visibility relative to the window, so a field in a hidden section counts as
    // hidden, whether or not the window itself is on screen.
    [[nodiscard]] bool shown(QWidget *widget) const { return widget->isVisibleTo(window); }

    // Picking a store can make the tab read the keyring, so the wait is part of choosing and
    // callers can check the result at once.
    void choose(const QString &store)
    {
        chooseSettingsRow(tab().storagePicker(), store);
        waitForKeyring();
    }

    // Sends key events, so the field reacts as it does to a user; setText would not emit
    // textEdited. Selecting everything first makes the new text replace the old.
    static void type(QLineEdit *field, const QString &text)
    {
        field->selectAll();
        // Typing an empty string sends no keys and would leave the old text selected, so Backspace
        // deletes it instead.
        if (text.isEmpty()) {
            QTest::keyClick(field, Qt::Key_Backspace);
        } else {
            QTest::keyClicks(field, text);
        }
    }

    // The check may first save typed keys, so its result is final only after the keyring has
    // answered.
    void test()
    {
        QTest::mouseClick(tab().testButton(), Qt::LeftButton);
        waitForKeyring();
    }

    void pressReturn(QLineEdit *field)
    {
        QTest::keyClick(field, Qt::Key_Return);
        waitForKeyring();
    }

    // The result line as shown: its text, and whether it is green.
    [[nodiscard]] std::optional<std::pair<QString, bool>> result() const
    {
        // A hidden label may still hold an old text, so hidden counts as no result at all.
        if (!shown(tab().resultLabel())) {
            return std::nullopt;
        }
        return std::make_pair(tab().resultLabel()->text(), tab().testSucceeded());
    }

    // Reads the file from disk rather than the settings in memory, so it shows what was really
    // written. It is empty when the file can't be opened.
    [[nodiscard]] QByteArray settingsFileText() const
    {
        QFile file(state->settings().fileURL());
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    // Asks the store itself, past anything the tab or the state remembers. A missing item gives
    // nullopt, which differs from an item with an empty value.
    [[nodiscard]] std::optional<QString> stored(const QString &account) const
    {
        const std::optional<QByteArray> secret = secrets->lookup(appId, account);
        return secret ? std::optional(QString::fromUtf8(*secret)) : std::nullopt;
    }
};

} // namespace

TEST_F(AttachmentsTab, TheChosenStoreIsSavedAtOnceAndSwapsItsSectionAndTheCheck)
{
    // Nothing has been chosen yet, so this is the default store.
    EXPECT_EQ(tab().storagePicker()->currentText(), QStringLiteral("Kestrik"));
    EXPECT_TRUE(shown(tab().kestrikNote()));
    EXPECT_EQ(tab().kestrikNote()->text(), QStringLiteral("Attachments upload directly to Kestrik when you create a task."));
    EXPECT_FALSE(shown(tab().testSection()));
    EXPECT_TRUE(tab().choiceSection()->footer().startsWith(QStringLiteral("External providers upload files")));

    choose(QStringLiteral("Cloudinary"));
    EXPECT_EQ(settings().storageProvider, StorageProviderKind::cloudinary);
    EXPECT_FALSE(shown(tab().kestrikNote()));
    EXPECT_TRUE(shown(tab().cloudNameField()));
    EXPECT_TRUE(shown(tab().testSection()));
    EXPECT_FALSE(shown(tab().resultLabel()));

    // Stored as typed; blank counts as empty in the check.
    type(tab().cloudNameField(), QStringLiteral("   "));
    // No Return is pressed and the field is not left: typing alone saves it.
    EXPECT_EQ(settings().cloudinaryCloudName, QStringLiteral("   "));
    test();
    EXPECT_EQ(result(), std::make_pair(QStringLiteral("Cloudinary cloud name is required."), false));
    type(tab().cloudNameField(), QStringLiteral(" demo "));
    type(tab().uploadPresetField(), QStringLiteral("unsigned"));
    test();
    // The check accepts ` demo ` although the spaces around it are kept in the field.
    EXPECT_EQ(result(), std::make_pair(QStringLiteral("Cloudinary configuration looks valid."), true));
    EXPECT_TRUE(google.requests().empty()) << "the check sends nothing";

    // Another external store keeps the last result under its button until the next check.
    choose(QStringLiteral("Cloudflare R2"));
    EXPECT_TRUE(shown(tab().r2AccountField()));
    EXPECT_TRUE(shown(tab().storeSection(StorageProviderKind::cloudflareR2, 1)));
    EXPECT_FALSE(shown(tab().cloudNameField()));
    EXPECT_EQ(result(), std::make_pair(QStringLiteral("Cloudinary configuration looks valid."), true));
    EXPECT_EQ(tab().storeSection(StorageProviderKind::cloudflareR2, 1)->footer(),
              QStringLiteral("Access keys are stored in your desktop keyring, not in settings.json."));

    choose(QStringLiteral("Google Drive"));
    type(tab().driveFolderField(), QStringLiteral(" folder1 "));
    EXPECT_EQ(settings().googleDriveFolderID, QStringLiteral(" folder1 "));
    // Kestrik has no check, so the whole section goes, along with the result that survived the
    // change between external stores.
    choose(QStringLiteral("Kestrik"));
    EXPECT_FALSE(shown(tab().testSection()));
    EXPECT_TRUE(shown(tab().kestrikNote()));
}

TEST_F(AttachmentsTab, R2KeysReachTheKeyringOnReturnOrATestAndOnlyAsAPair)
{
    choose(QStringLiteral("Cloudflare R2"));
    type(tab().r2AccountField(), QStringLiteral("acc"));
    type(tab().r2BucketField(), QStringLiteral("media"));
    type(tab().r2PublicURLBaseField(), QStringLiteral("https://cdn.example.com"));
    EXPECT_EQ(tab().r2AccessKeyField()->echoMode(), QLineEdit::Password);

    // One key alone: nothing saved, nothing shown, and the check finds no key.
    type(tab().r2AccessKeyField(), QStringLiteral("AKID"));
    pressReturn(tab().r2AccessKeyField());
    EXPECT_FALSE(stored(accessKeyItem).has_value());
    EXPECT_FALSE(result().has_value());
    // The access key is visible in its field, yet the check still calls it missing: without a
    // secret key it was never saved.
    test();
    EXPECT_EQ(result(), std::make_pair(QStringLiteral("R2 access key ID is required."), false));

    // Both, with spaces: stored trimmed, the fields keep what was typed.
    type(tab().r2AccessKeyField(), QStringLiteral("  AKID "));
    type(tab().r2SecretKeyField(), QStringLiteral("s3cret\t"));
    pressReturn(tab().r2SecretKeyField());
    EXPECT_EQ(stored(accessKeyItem), QStringLiteral("AKID"));
    EXPECT_EQ(stored(secretKeyItem), QStringLiteral("s3cret"));
    EXPECT_EQ(tab().r2AccessKeyField()->text(), QStringLiteral("  AKID "));
    EXPECT_FALSE(settingsFileText().contains("AKID")) << "no key in the settings file";

    // Both cleared: the keyring keeps the pair, and the next showing brings it back.
    type(tab().r2AccessKeyField(), QString());
    type(tab().r2SecretKeyField(), QString());
    pressReturn(tab().r2SecretKeyField());
    EXPECT_EQ(stored(accessKeyItem), QStringLiteral("AKID"));
    // One key typed alone is not saved when the tab is left, and is dropped when it is shown
    // again.
    type(tab().r2AccessKeyField(), QStringLiteral("unsaved"));
    showTab(QStringLiteral("General"));
    showTab(QStringLiteral("Attachments"));
    EXPECT_EQ(tab().r2AccessKeyField()->text(), QStringLiteral("AKID"));
    EXPECT_EQ(tab().r2SecretKeyField()->text(), QStringLiteral("s3cret"));

    // A complete configuration passes without a request; the check saves typed keys first.
    type(tab().r2AccessKeyField(), QStringLiteral("AKID2"));
    test();
    EXPECT_EQ(result(), std::make_pair(QStringLiteral("Cloudflare R2 configuration looks valid."), true));
    EXPECT_EQ(stored(accessKeyItem), QStringLiteral("AKID2"));
    saveShot(QStringLiteral("attachments-r2"));
    EXPECT_TRUE(google.requests().empty());

    // The bracket of the IPv6 host is never closed, so this can't be parsed as a URL.
    type(tab().r2PublicURLBaseField(), QStringLiteral("http://[::1"));
    test();
    EXPECT_EQ(result(), std::make_pair(QStringLiteral("Public URL base must be a valid URL."), false));
}

TEST_F(AttachmentsTab, GoogleDriveConnectsInTheBrowserAndDisconnectsHere)
{
    choose(QStringLiteral("Google Drive"));
    EXPECT_EQ(tab().googleStatusLabel()->text(), QStringLiteral("Not connected"));
    EXPECT_TRUE(shown(tab().googleSignInButton()));
    EXPECT_FALSE(shown(tab().googleDisconnectButton()));
    EXPECT_EQ(tab().driveFolderField()->placeholderText(), QStringLiteral("Drive root"));
    // Also puts a result on screen, which the sign-in below has to clear.
    test();
    EXPECT_EQ(result(), std::make_pair(QStringLiteral("Sign in with Google to connect Drive."), false));

    // The next three checks run before the event loop is spun again, so they see the state the
    // click itself leaves behind.
    QTest::mouseClick(tab().googleSignInButton(), Qt::LeftButton);
    EXPECT_FALSE(shown(tab().googleSignInButton())) << "one sign-in at a time";
    EXPECT_TRUE(shown(tab().googleCancelButton()));
    EXPECT_FALSE(result().has_value()) << "the old result goes when the sign-in starts";
    // Covers the whole round trip, from the browser thread through the loopback redirect to the
    // token exchange, hence the longer limit.
    ASSERT_TRUE(spinUntil([&] { return !tab().isConnectingGoogle(); }, std::chrono::seconds(20)));
    settle();
    // An ASSERT, because front() on an empty vector is undefined.
    ASSERT_EQ(browser.opened.size(), 1u);
    EXPECT_EQ(browser.opened.front().path(), QStringLiteral("/o/oauth2/v2/auth"));
    EXPECT_EQ(result(), std::make_pair(QStringLiteral("Connected to Google Drive."), true));
    EXPECT_EQ(tab().googleStatusLabel()->text(), QStringLiteral("Connected"));
    EXPECT_TRUE(shown(tab().googleDisconnectButton()));
    EXPECT_EQ(stored(QStringLiteral("google-drive-refresh-token")), QStringLiteral("1//r"));
    saveShot(QStringLiteral("attachments-drive-connected"));

    QTest::mouseClick(tab().googleDisconnectButton(), Qt::LeftButton);
    waitForKeyring();
    EXPECT_FALSE(result().has_value());
    EXPECT_EQ(tab().googleStatusLabel()->text(), QStringLiteral("Not connected"));
    EXPECT_FALSE(stored(QStringLiteral("google-drive-access-token")).has_value());
    EXPECT_EQ(google.requests().size(), 1u) << "only the code exchange; nothing is sent to disconnect";
    test();
    EXPECT_EQ(result(), std::make_pair(QStringLiteral("Sign in with Google to connect Drive."), false));

    // An access token alone counts as connected when the tab is shown again.
    state->storageCredentials()->googleAccessTokenStore.write(QStringLiteral("ya29.only"));
    showTab(QStringLiteral("General"));
    showTab(QStringLiteral("Attachments"));
    EXPECT_EQ(tab().googleStatusLabel()->text(), QStringLiteral("Connected"));
}

TEST_F(AttachmentsTab, ABrowserThatNeverAnswersIsCancelledHereAndAClosedTabIsLeftAlone)
{
    // Set before the click, because the browser decides whether to answer when the address is
    // opened.
    browser.answers = false;
    choose(QStringLiteral("Google Drive"));
    QTest::mouseClick(tab().googleSignInButton(), Qt::LeftButton);
    ASSERT_TRUE(tab().isConnectingGoogle());
    QTest::mouseClick(tab().googleCancelButton(), Qt::LeftButton);
    ASSERT_TRUE(spinUntil([&] { return !tab().isConnectingGoogle(); }));
    settle();
    EXPECT_EQ(result(), std::make_pair(QStringLiteral("Sign-in was cancelled."), false));
    EXPECT_EQ(tab().googleStatusLabel()->text(), QStringLiteral("Not connected"));
    EXPECT_TRUE(shown(tab().googleSignInButton())) << "the user can sign in again";

    // The window closes while the browser is open; the sign-in goes on and ends without it.
    browser.answers = true;
    QTest::mouseClick(tab().googleSignInButton(), Qt::LeftButton);
    window->close();
    settle();
    // Has to hold before openWindow() below, which overwrites the pointer.
    ASSERT_TRUE(window.isNull());
    // Asks the sign-in manager, because the tab went with the window and tab() would dereference
    // null.
    ASSERT_TRUE(spinUntil([&] { return state->googleDriveAuth()->isConnected(); }, std::chrono::seconds(20)));
    // Being connected and having finished are separate states, so both are awaited before a new
    // tab reads them.
    ASSERT_TRUE(spinUntil([&] { return !state->googleDriveAuth()->isSigningIn(); }));
    settle();
    openWindow();
    EXPECT_EQ(tab().googleStatusLabel()->text(), QStringLiteral("Connected"));
}

// A keyring that refuses writes: the key save reports the keyring's text in red and keeps the
// typed keys; so does a test, which saves them first.
struct AttachmentsTabWithRefusingKeyring : AttachmentsTab
{
    // The same object as `secrets`, kept under its concrete type so that SetUp can call
    // failStoresWith.
    std::shared_ptr<platform::InMemorySecretStore> memory = std::make_shared<platform::InMemorySecretStore>();

    // The store is prepared and swapped in before the base SetUp, which passes `secrets` to the
    // state; a later swap would leave the state with the real keyring.
    void SetUp() override
    {
        // This text has to come back word for word after the colon in the message the test
        // expects.
        memory->failStoresWith({2, QStringLiteral("the keyring is locked")});
        secrets = memory;
        AttachmentsTab::SetUp();
    }
};

TEST_F(AttachmentsTabWithRefusingKeyring, AFailedKeySaveShowsTheKeyringsText)
{
    choose(QStringLiteral("Cloudflare R2"));
    type(tab().r2AccessKeyField(), QStringLiteral("AKID"));
    type(tab().r2SecretKeyField(), QStringLiteral("secret"));
    pressReturn(tab().r2SecretKeyField());
    const auto refused = std::make_pair(
        QStringLiteral("Couldn't save your storage credentials to the desktop keyring: the keyring is locked."), false);
    EXPECT_EQ(result(), refused);
    EXPECT_EQ(tab().r2AccessKeyField()->text(), QStringLiteral("AKID"));
    // The check saves the keys first, and says so when that fails.
    test();
    EXPECT_EQ(result(), refused);
}

TEST_F(AttachmentsTab, R2KeysTypedAreSavedWhenAKeyFieldIsLeftAndWhenTheWindowCloses)
{
    choose(QStringLiteral("Cloudflare R2"));
    // Focus events reach the fields only in an active window, and the saves tested here depend on
    // a field losing focus.
    QApplication::setActiveWindow(window);
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));

    // Leaving the first field with only one key saves nothing; leaving the second saves both.
    tab().r2AccessKeyField()->setFocus(Qt::MouseFocusReason);
    type(tab().r2AccessKeyField(), QStringLiteral("AKID"));
    // Moving the focus on is what leaves the access key field, while the secret is still empty.
    tab().r2SecretKeyField()->setFocus(Qt::MouseFocusReason);
    waitForKeyring();
    EXPECT_FALSE(stored(accessKeyItem).has_value());
    type(tab().r2SecretKeyField(), QStringLiteral(" s3cret "));
    // The account field is not a key field, so the focus leaves the pair altogether.
    tab().r2AccountField()->setFocus(Qt::MouseFocusReason);
    waitForKeyring();
    EXPECT_EQ(stored(accessKeyItem), QStringLiteral("AKID"));
    EXPECT_EQ(stored(secretKeyItem), QStringLiteral("s3cret"));
    EXPECT_FALSE(result().has_value()) << "a save that works says nothing";

    // Leaving the tab keeps the keys typed last, as closing the window does.
    type(tab().r2AccessKeyField(), QStringLiteral("AKID2"));
    showTab(QStringLiteral("General"));
    EXPECT_EQ(stored(accessKeyItem), QStringLiteral("AKID2"));
    showTab(QStringLiteral("Attachments"));
    EXPECT_EQ(tab().r2AccessKeyField()->text(), QStringLiteral("AKID2"));
    type(tab().r2SecretKeyField(), QStringLiteral("n3w"));
    // No Return, no check and no change of focus comes before this, so only the close can save
    // `n3w`.
    window->close();
    settle();
    ASSERT_TRUE(window.isNull());
    // The tab that could report a pending save is gone, so the keyring itself is polled until the
    // value arrives.
    ASSERT_TRUE(spinUntil([&] { return stored(secretKeyItem) == QStringLiteral("n3w"); }));
    EXPECT_EQ(stored(accessKeyItem), QStringLiteral("AKID2"));
    openWindow();
    EXPECT_EQ(tab().r2SecretKeyField()->text(), QStringLiteral("n3w"));
}

// Without a keyring service, every answer of the keyring says so rather than showing no
// keys and no connection. A process keeps the first session bus it connects to, so the tab
// runs in a process of its own on a bus where no keyring runs.
TEST(AttachmentsTabWithoutKeyring, EachAnswerSaysSo)
{
    // The variable tells the two roles apart: without it the test starts its own program again,
    // and with it the body below runs. It also keeps the child from starting a child of its own.
    if (!qEnvironmentVariableIsSet("KESTRIK_TEST_WITHOUT_KEYRING")) {
        // Declared before the child process, so it is destroyed after it and the bus lasts as long
        // as the child does.
        PrivateSessionBus bus;
        ASSERT_TRUE(bus.isRunning());
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), bus.address());
        environment.insert(QStringLiteral("KESTRIK_TEST_WITHOUT_KEYRING"), QStringLiteral("1"));
        QProcess child;
        child.setProcessEnvironment(environment);
        // Puts the error output into the same stream, so a failure message shows everything the
        // child printed.
        child.setProcessChannelMode(QProcess::MergedChannels);
        child.start(QCoreApplication::applicationFilePath(),
                    {QStringLiteral("--gtest_filter=AttachmentsTabWithoutKeyring.EachAnswerSaysSo")});
        ASSERT_TRUE(child.waitForFinished(100000));
        const QString output = QString::fromUtf8(child.readAll());
        EXPECT_EQ(child.exitCode(), 0) << output.toStdString();
        // The exit code is not enough: a filter that matches no test also ends with 0. This line
        // proves that one test ran and passed.
        EXPECT_TRUE(output.contains(QStringLiteral("[  PASSED  ] 1 test."))) << output.toStdString();
        return;
    }
    // The fixture is abstract until TestBody is defined, so an empty one makes it usable as a
    // plain object. GoogleTest does not run this object, so SetUp and TearDown are called by hand.
    struct Tab : AttachmentsTab
    {
        void TestBody() override {}
    } on;
    on.SetUp();
    const QString unread = QStringLiteral("Couldn't read the desktop keyring: no keyring service is running.");
    on.choose(QStringLiteral("Cloudflare R2"));
    // Choosing R2 reads the stored keys, so the failure shows before any check is made.
    EXPECT_EQ(on.result(), std::make_pair(unread, false));
    on.test();
    EXPECT_EQ(on.result(), std::make_pair(unread, false)) << "not a missing key";
    on.type(on.tab().r2AccessKeyField(), QStringLiteral("AKID"));
    on.type(on.tab().r2SecretKeyField(), QStringLiteral("s3cret"));
    // Both keys are typed, so a save is really tried and the message changes from reading to
    // saving.
    on.pressReturn(on.tab().r2SecretKeyField());
    EXPECT_EQ(on.result(),
              std::make_pair(QStringLiteral("Couldn't save your storage credentials to the desktop keyring: no keyring "
                                            "service is running."),
                             false));
    // For Drive the same text stands in the status label, where `Not connected` would otherwise
    // be.
    on.choose(QStringLiteral("Google Drive"));
    EXPECT_EQ(on.tab().googleStatusLabel()->text(), unread);
    on.TearDown();
}

#include "AttachmentSettingsViewTest.moc"
