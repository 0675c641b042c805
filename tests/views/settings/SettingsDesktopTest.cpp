// The settings window on the test session's X display, with the desktop's own services
// behind it: the shortcuts as X key grabs, with another X client holding keys.

#include "SettingsTestSupport.h"

#include "platform/HotKeyManager.h"
#include "platform/XcbHotKeyBackend.h"
#include "testsupport/DesktopDriver.h"
#include "testsupport/OtherClientKeyGrab.h"
#include "testsupport/RunTask.h"
#include "views/settings/GeneralSettingsView.h"

#include <QComboBox>
#include <QGuiApplication>
#include <QLabel>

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

    void SetUp() override
    {
        if (!onX11()) {
            GTEST_SKIP() << "needs the test session's X display";
        }
        other = std::make_unique<OtherClientKeyGrab>(XK_space, XCB_MOD_MASK_1 | XCB_MOD_MASK_SHIFT);
        ASSERT_TRUE(other->held());
        hotKeys = std::make_unique<platform::HotKeyManager>(std::make_unique<platform::XcbHotKeyBackend>());
        const AppSettings settings = h.settings();
        hotKeys->registerHotKey(HotKeyID::compose, settings.hotKeyPreset, [this] { ++composes; });
        hotKeys->registerHotKey(HotKeyID::screenshot, settings.screenshotHotKeyPreset, [this] { ++shots; });
        hotKeys->registerHotKey(HotKeyID::screenRecording, settings.screenRecordingHotKeyPreset, [] {});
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

    // Keys the other program holds, chosen for the screenshot: stored for the next start.
    chooseSettingsRow(tab().screenshotHotKeyPicker(), QStringLiteral("Alt+Shift+Space"));
    EXPECT_EQ(h.settings().screenshotHotKeyPreset, HotKeyPreset::optionShiftSpace);
    EXPECT_EQ(tab().screenshotHotKeyPicker()->currentText(), QStringLiteral("Alt+Shift+Space"));
    EXPECT_EQ(line(HotKeyID::screenshot), QStringLiteral("Alt+Shift+Space is in use by another program."));
}
