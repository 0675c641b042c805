// The desktop roads of the settings window: the General tab's shortcut and launch at login,
// and settings that cannot be saved.

#include "app/AccountsRoad.h"

#include "kestrik/AppInfo.h"

#include <gtest/gtest.h>

#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

namespace kestrik::test {

// The General tab of the real app, reached with the keyboard as a person would: the compose
// shortcut moved to Ctrl+Shift+Space opens the popover with the new keys at once, and
// "Launch at login" writes the user's autostart entry. Reuses the settings-window helpers of
// the accounts road.
class GeneralTabRoad : public AccountsRoad
{
protected:
    void openGeneralTab()
    {
        ASSERT_NO_FATAL_FAILURE(openSettingsFromTrayMenu());
        // Account, Fields, Templates, General: the keyboard follows to the tab's first picker.
        for (int i = 0; i < 3; ++i) {
            key(QStringLiteral("ctrl+Tab"));
        }
        settle();
    }

    [[nodiscard]] QString autostartEntry() const
    {
        QFile file(m_home.filePath(QStringLiteral("config/autostart/")) + QString::fromUtf8(appinfo::applicationId)
                   + QStringLiteral(".desktop"));
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }
};

TEST_F(GeneralTabRoad, TheComposeShortcutMovesToNewKeysAndLaunchAtLoginWritesTheAutostartEntry)
{
    ASSERT_TRUE(waitForRequests("GET", "team", 1)) << "the stored account was not signed in";
    ASSERT_NO_FATAL_FAILURE(openGeneralTab());
    shot(QStringLiteral("general-tab"));

    // "New task from anywhere": one row down from Alt+Shift+Space.
    key(QStringLiteral("Down"));
    ASSERT_TRUE(spinUntil([&] {
        return settingsFile().value(QStringLiteral("hotKeyPreset")).toString() == QLatin1String("controlShiftSpace");
    }, stepLimit)) << "the picker did not store the new shortcut";
    shot(QStringLiteral("compose-shortcut-changed"));
    key(QStringLiteral("ctrl+w"));
    ASSERT_TRUE(spinUntil([] { return !settingsWindow().has_value(); }, stepLimit));

    // The old keys do nothing any more; the new ones open the popover.
    key(QStringLiteral("alt+shift+space"));
    settle();
    EXPECT_FALSE(popoverGeometry().has_value()) << "Alt+Shift+Space still opens the popover";
    key(QStringLiteral("ctrl+shift+space"));
    EXPECT_FALSE(waitForPopover(QSize(380, 150)).isNull()) << "Ctrl+Shift+Space did not open the popover";
    shot(QStringLiteral("popover-from-new-keys"));
    key(QStringLiteral("Escape"));
    ASSERT_TRUE(spinUntil([] { return !popoverGeometry().has_value(); }, stepLimit));

    // "Launch at login", the tab's last control: Shift+Tab from its first goes round the
    // window, so count forward past the shortcuts, the recording defaults, the badge, the
    // quick-link fields, the workspace, the branch format and the reminder lead.
    ASSERT_TRUE(autostartEntry().isEmpty());
    ASSERT_NO_FATAL_FAILURE(openGeneralTab());
    for (int i = 0; i < 14; ++i) {
        key(QStringLiteral("Tab"));
    }
    key(QStringLiteral("space"));
    ASSERT_TRUE(spinUntil([&] { return autostartEntry().contains(QLatin1String("\nHidden=false\n")); }, stepLimit))
        << "no autostart entry was written:\n" << autostartEntry().toStdString();
    EXPECT_TRUE(autostartEntry().contains(QStringLiteral("\nExec=\"") + QStringLiteral(KESTRIKBAR_BINARY)));
    shot(QStringLiteral("launch-at-login"));
}

// A signed-in launch whose data folder the app cannot write: read-only for it, through a
// mount of its own when the tests run as root, whom no file mode stops. The launch's own
// sign-in and every later change cannot be saved: the popover and the settings window say
// so, while the change holds for the session and the file keeps what it held.
class ReadOnlyDataRoad : public GeneralTabRoad
{
protected:
    void beforeLaunch() override
    {
        const QString folder = m_home.filePath(QStringLiteral("data/KestrikBar"));
        QFile file(folder + QStringLiteral("/settings.json"));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        m_settingsBefore = file.readAll();
        if (::geteuid() != 0) {
            ASSERT_TRUE(QFile::setPermissions(folder, QFile::ReadOwner | QFile::ExeOwner));
            return;
        }
        // A mount of its own needs the right to make one, which a container may withhold.
        const pid_t probe = ::fork();
        if (probe == 0) {
            ::_exit(::unshare(CLONE_NEWNS) == 0 ? 0 : 1);
        }
        int status = 0;
        if (probe < 0 || ::waitpid(probe, &status, 0) != probe || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
            GTEST_SKIP() << "root, and no mount namespace to make the data folder read-only in";
        }
        const QByteArray path = QFile::encodeName(folder);
        m_app.setChildProcessModifier([path] {
            if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0
                || ::mount(path.constData(), path.constData(), nullptr, MS_BIND, nullptr) != 0
                || ::mount(nullptr, path.constData(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) != 0) {
                ::_exit(126);
            }
        });
    }

    void TearDown() override
    {
        GeneralTabRoad::TearDown();
        QFile::setPermissions(m_home.filePath(QStringLiteral("data/KestrikBar")),
                              QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }

    [[nodiscard]] QByteArray settingsBytes() const
    {
        QFile file(m_home.filePath(QStringLiteral("data/KestrikBar/settings.json")));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    // Whether the top `height` pixels of `window` show red text, as the line that says the
    // settings were not saved does; nothing else up there is red. Small text is drawn in
    // blends of red and the background, so what counts is red well above green and blue.
    bool showsRedLine(const std::optional<QRect> &window, int height) const
    {
        if (!window) {
            return false;
        }
        const QImage screen = lookAtScreen();
        const QRect area = QRect(window->topLeft(), QSize(window->width(), height)).intersected(screen.rect());
        int reddish = 0;
        for (int y = area.top(); y <= area.bottom(); ++y) {
            for (int x = area.left(); x <= area.right(); ++x) {
                const QColor pixel = screen.pixelColor(x, y);
                reddish += pixel.red() - std::max(pixel.green(), pixel.blue()) > 60 ? 1 : 0;
            }
        }
        return reddish >= 40;
    }

    QByteArray m_settingsBefore;
};

TEST_F(ReadOnlyDataRoad, SettingsThatCannotBeSavedAreSaidInTheSettingsWindowAndThePopover)
{
    ASSERT_TRUE(waitForRequests("GET", "list/901/field", 1)) << "the stored account was not signed in";
    ASSERT_NO_FATAL_FAILURE(openGeneralTab());
    ASSERT_TRUE(spinUntil([this] { return showsRedLine(settingsWindow(), 140); }, stepLimit))
        << "the settings window does not say that the settings were not saved";
    shot(QStringLiteral("settings-window-not-saved"));

    // "New task from anywhere" moved to Ctrl+Shift+Space: it holds for the session.
    key(QStringLiteral("Down"));
    key(QStringLiteral("ctrl+w"));
    ASSERT_TRUE(spinUntil([] { return !settingsWindow().has_value(); }, stepLimit));
    key(QStringLiteral("ctrl+shift+space"));
    ASSERT_FALSE(waitForPopover(QSize(380, 150)).isNull()) << "the new keys did not open the popover";
    ASSERT_TRUE(spinUntil([this] { return showsRedLine(popoverGeometry(), 70); }, stepLimit))
        << "the popover does not say that the settings were not saved";
    shot(QStringLiteral("popover-not-saved"));
    EXPECT_EQ(settingsBytes(), m_settingsBefore) << "the settings file changed";
}

} // namespace kestrik::test
