// The settings window on the test session's X display, with the desktop's own services
// behind it: the shortcuts as X key grabs, with another X client holding keys, and the
// keyring as the session's gnome-keyring with a collection that is locked.

#include "SettingsTestSupport.h"

#include "app/AppState.h"
#include "platform/HotKeyManager.h"
#include "platform/LibsecretSecretStore.h"
#include "platform/XcbHotKeyBackend.h"
#include "support/Uuid.h"
#include "testsupport/DesktopDriver.h"
#include "testsupport/KeyringCollection.h"
#include "testsupport/OtherClientKeyGrab.h"
#include "testsupport/RunTask.h"
#include "testsupport/TestEnvironment.h"
#include "views/settings/AttachmentStorageSettingsView.h"
#include "views/settings/GeneralSettingsView.h"
#include "views/style/BusyButton.h"

#include <QComboBox>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QTest>

#include <gtest/gtest.h>

using namespace kestrik;
using namespace kestrik::views;
using namespace kestrik::test;
using namespace std::chrono_literals;

namespace {

bool onX11()
{
    return DesktopDriver::available() && QGuiApplication::platformName() == QLatin1String("xcb");
}

// The General tab with the X grabs of a manager of its own, registered as the shell does at
// launch, while another X client holds Alt+Shift+Space.
struct ShortcutsOnTheDesktop : SettingsFixture
{
    std::unique_ptr<OtherClientKeyGrab> other;
    std::unique_ptr<platform::HotKeyManager> hotKeys;
    int composes = 0;
    int shots = 0;
    int recordings = 0;

    void SetUp() override
    {
        if (!onX11()) {
            GTEST_SKIP() << "needs the test session's X display";
        }
        other = std::make_unique<OtherClientKeyGrab>(XK_space, XCB_MOD_MASK_1 | XCB_MOD_MASK_SHIFT);
        ASSERT_TRUE(other->held());
        launch(h.settings());
        services.hotKeys = hotKeys.get();
        SettingsFixture::SetUp();
        showTab(QStringLiteral("General"));
    }

    void TearDown() override
    {
        SettingsFixture::TearDown();
        hotKeys.reset();
        other.reset();
    }

    // The shell's registration at launch, with `settings` as read from the settings file.
    void launch(const AppSettings &settings)
    {
        hotKeys.reset();
        hotKeys = std::make_unique<platform::HotKeyManager>(std::make_unique<platform::XcbHotKeyBackend>());
        hotKeys->registerHotKey(HotKeyID::compose, settings.hotKeyPreset, [this] { ++composes; });
        hotKeys->registerHotKey(HotKeyID::screenshot, settings.screenshotHotKeyPreset, [this] { ++shots; });
        hotKeys->registerHotKey(HotKeyID::screenRecording, settings.screenRecordingHotKeyPreset,
                                [this] { ++recordings; });
    }

    GeneralSettingsView &tab() const { return *view().generalTab(); }

    [[nodiscard]] QString line(HotKeyID slot) const
    {
        QLabel *label = tab().shortcutLine(slot);
        return label->isVisibleTo(window) ? label->text() : QString();
    }
};

} // namespace

TEST_F(ShortcutsOnTheDesktop, KeysAnotherProgramHoldsAreSaidAndKeysOfAnotherActionAreRefused)
{
    // Launched with Alt+Shift+Space, which the other program holds: said, and kept.
    EXPECT_FALSE(hotKeys->hasKey(HotKeyID::compose));
    EXPECT_EQ(line(HotKeyID::compose), QStringLiteral("Alt+Shift+Space is in use by another program."));
    EXPECT_EQ(tab().composeHotKeyPicker()->currentText(), QStringLiteral("Alt+Shift+Space"));
    EXPECT_EQ(h.settings().hotKeyPreset, HotKeyPreset::optionShiftSpace);
    saveShot(QStringLiteral("desktop-shortcut-in-use"));

    chooseSettingsRow(tab().composeHotKeyPicker(), QStringLiteral("Alt+Shift+N"));
    EXPECT_EQ(line(HotKeyID::compose), QString());
    DesktopDriver::key(QStringLiteral("alt+shift+n"));
    ASSERT_TRUE(spinUntil([&] { return composes == 1; }, 10s));

    // The screenshot on the compose keys: refused, so one press still runs one action.
    chooseSettingsRow(tab().screenshotHotKeyPicker(), QStringLiteral("Alt+Shift+N"));
    EXPECT_EQ(tab().screenshotHotKeyPicker()->currentText(), QStringLiteral("Off"));
    EXPECT_EQ(h.settings().screenshotHotKeyPreset, HotKeyPreset::disabled);
    EXPECT_EQ(line(HotKeyID::screenshot),
              QStringLiteral("Alt+Shift+N is already the shortcut for “New task from anywhere”."));
    EXPECT_FALSE(hotKeys->hasKey(HotKeyID::screenshot));
    DesktopDriver::key(QStringLiteral("alt+shift+n"));
    ASSERT_TRUE(spinUntil([&] { return composes == 2; }, 10s));
    EXPECT_EQ(shots, 0);

    // Keys the other program holds, chosen for the screenshot: refused like keys of another
    // action, so the screenshot stays off.
    chooseSettingsRow(tab().screenshotHotKeyPicker(), QStringLiteral("Alt+Shift+Space"));
    EXPECT_EQ(h.settings().screenshotHotKeyPreset, HotKeyPreset::disabled);
    EXPECT_EQ(tab().screenshotHotKeyPicker()->currentText(), QStringLiteral("Off"));
    EXPECT_EQ(line(HotKeyID::screenshot), QStringLiteral("Alt+Shift+Space is in use by another program."));
}

// Keys another program holds, chosen for an action that works, are refused: the action keeps
// its keys, on the desktop and in the settings file, so they still work now and after a
// restart, and the line under the picker says why.
TEST_F(ShortcutsOnTheDesktop, KeysAnotherProgramHoldsNeverReplaceWorkingKeys)
{
    const struct
    {
        HotKeyID slot;
        QComboBox *picker;
        HotKeyPreset AppSettings::*key;
        HotKeyPreset working;
        const char *title;
        const char *keys;
        int *actions;
    } slots[] = {
        {HotKeyID::compose, tab().composeHotKeyPicker(), &AppSettings::hotKeyPreset, HotKeyPreset::optionShiftN,
         "Alt+Shift+N", "alt+shift+n", &composes},
        {HotKeyID::screenshot, tab().screenshotHotKeyPicker(), &AppSettings::screenshotHotKeyPreset,
         HotKeyPreset::controlShiftSpace, "Ctrl+Shift+Space", "ctrl+shift+space", &shots},
        {HotKeyID::screenRecording, tab().screenRecordingHotKeyPicker(), &AppSettings::screenRecordingHotKeyPreset,
         HotKeyPreset::commandShiftSpace, "Super+Shift+Space", "super+shift+space", &recordings},
    };
    const auto pressWorks = [&](const auto &s) {
        const int before = *s.actions;
        DesktopDriver::key(QString::fromLatin1(s.keys));
        return spinUntil([&] { return *s.actions == before + 1; }, 10s);
    };
    for (const auto &s : slots) {
        SCOPED_TRACE(s.title);
        chooseSettingsRow(s.picker, QString::fromLatin1(s.title));
        ASSERT_TRUE(pressWorks(s)) << "the chosen keys do not work";

        chooseSettingsRow(s.picker, QStringLiteral("Alt+Shift+Space"));
        EXPECT_EQ(line(s.slot), QStringLiteral("Alt+Shift+Space is in use by another program."));
        EXPECT_EQ(s.picker->currentText(), QString::fromLatin1(s.title)) << "the picker shows the working keys";
        EXPECT_EQ(h.settings().*s.key, s.working);
        EXPECT_EQ(hotKeys->heldCombination(s.slot), keyCombination(s.working));
        EXPECT_TRUE(pressWorks(s)) << "the working keys were given up";
    }
    saveShot(QStringLiteral("desktop-shortcut-refused"));

    // A restart registers what the settings file holds: the working keys.
    SettingsStore reread;
    ASSERT_NO_FATAL_FAILURE(launch(reread.settings()));
    for (const auto &s : slots) {
        SCOPED_TRACE(s.title);
        EXPECT_EQ(reread.settings().*s.key, s.working);
        EXPECT_TRUE(pressWorks(s)) << "the working keys do not work after a restart";
    }
}

namespace {

const QString collectionPassword = QStringLiteral("test-collection");

// The Attachments tab over a state whose secrets are the session's gnome-keyring, with the
// R2 keys and a Google token of a service name of its own in a collection that is locked.
struct KeyringOnTheDesktop : ::testing::Test
{
    ScopedUserFolders folders;
    const QString appId = QStringLiteral("test.kestrikbar.") + newUuidString();
    std::unique_ptr<KeyringCollection> collection;
    std::unique_ptr<AppState> state;
    QPointer<SettingsWindow> window;

    void SetUp() override
    {
        if (!onX11()) {
            GTEST_SKIP() << "needs the test session's X display and keyring";
        }
        collection = std::make_unique<KeyringCollection>(collectionPassword);
        ASSERT_TRUE(collection->isMade()) << "gnome-keyring made no collection";
        collection->store(appId, QStringLiteral("cloudflare-r2-access-key"), "AKID");
        collection->store(appId, QStringLiteral("cloudflare-r2-secret-key"), "s3cret");
        collection->store(appId, QStringLiteral("google-drive-refresh-token"), "1//r");
        collection->lock();
        AppStateDependencies deps;
        deps.secrets = std::make_shared<platform::LibsecretSecretStore>();
        deps.applicationId = appId;
        state = std::make_unique<AppState>(std::move(deps));
        state->settings().mutate([](AppSettings &s) {
            s.cloudflareR2AccountID = QStringLiteral("acc");
            s.cloudflareR2Bucket = QStringLiteral("media");
            s.cloudflareR2PublicURLBase = QStringLiteral("https://cdn.example.com");
        });
    }

    void TearDown() override
    {
        delete window.data();
        settleSettings();
        state.reset();
        collection.reset();
    }

    AttachmentStorageSettingsView &tab() const { return *window->view()->attachmentsTab(); }

    void choose(const QString &store) { chooseSettingsRow(tab().storagePicker(), store); }

    [[nodiscard]] QString result() const
    {
        return tab().resultLabel()->isVisibleTo(window) ? tab().resultLabel()->text() : QString();
    }

    [[nodiscard]] bool keyringDone() const
    {
        return spinUntil([&] { return !tab().isUsingKeyring(); }, 30s);
    }
};

} // namespace

TEST_F(KeyringOnTheDesktop, ALockedKeyringAsksOnceAtATimeWithoutHoldingTheWindowAndIsSaidSo)
{
    window = new SettingsWindow(*state);
    window->present();
    showSettingsTab(*window, QStringLiteral("Attachments"));
    EXPECT_FALSE(tab().isUsingKeyring()) << "with the service's own store nothing is read";

    // Choosing R2 reads its keys; the keyring asks to be unlocked, and the window goes on.
    choose(QStringLiteral("Cloudflare R2"));
    ASSERT_TRUE(tab().isUsingKeyring());
    QTest::keyClicks(tab().r2BucketField(), QStringLiteral("-2"));
    EXPECT_EQ(state->settings().settings().cloudflareR2Bucket, QStringLiteral("media-2")) << "typing goes on meanwhile";
    ASSERT_TRUE(answerUnlockPrompt(std::nullopt));
    // One answer ends the read: the second key is not asked for.
    ASSERT_TRUE(keyringDone());
    EXPECT_EQ(result(), QStringLiteral("The desktop keyring is locked."));
    EXPECT_TRUE(tab().r2AccessKeyField()->text().isEmpty());
    EXPECT_TRUE(tab().r2AccessKeyField()->isEnabled());
    saveSettingsShot(*window, QStringLiteral("desktop-keyring-locked"));

    // The check says what failed, not that a key is missing.
    QTest::mouseClick(tab().testButton(), Qt::LeftButton);
    ASSERT_TRUE(answerUnlockPrompt(std::nullopt));
    ASSERT_TRUE(keyringDone());
    EXPECT_EQ(result(), QStringLiteral("The desktop keyring is locked."));

    // Drive's connection is not known either.
    choose(QStringLiteral("Google Drive"));
    ASSERT_TRUE(answerUnlockPrompt(std::nullopt));
    ASSERT_TRUE(keyringDone());
    EXPECT_EQ(tab().googleStatusLabel()->text(), QStringLiteral("The desktop keyring is locked."));

    // Unlocked at the prompt, the check finds the stored keys.
    choose(QStringLiteral("Cloudflare R2"));
    EXPECT_FALSE(tab().isUsingKeyring()) << "read once per showing";
    QTest::mouseClick(tab().testButton(), Qt::LeftButton);
    ASSERT_TRUE(answerUnlockPrompt(collectionPassword));
    ASSERT_TRUE(keyringDone());
    EXPECT_EQ(result(), QStringLiteral("Cloudflare R2 configuration looks valid."));

    // The next showing reads the keys of the unlocked keyring, without a prompt.
    showSettingsTab(*window, QStringLiteral("General"));
    showSettingsTab(*window, QStringLiteral("Attachments"));
    ASSERT_TRUE(keyringDone());
    EXPECT_EQ(tab().r2AccessKeyField()->text(), QStringLiteral("AKID"));
    EXPECT_EQ(tab().r2SecretKeyField()->text(), QStringLiteral("s3cret"));
}
