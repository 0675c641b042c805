// The shell's desktop services on the test session's X display: global key grabs, a grab
// held by another client, the region screenshot tool, and the real binary's tray item,
// popover and compose hot key.

#include "platform/HotKeyManager.h"
#include "platform/MaimScreenshotCapture.h"
#include "platform/XcbHotKeyBackend.h"
#include "support/PrivateTempFiles.h"

#include "testsupport/DesktopDriver.h"
#include "testsupport/OtherClientKeyGrab.h"
#include "testsupport/RunTask.h"
#include "testsupport/TestEnvironment.h"

#include <QAbstractNativeEventFilter>
#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>

#include <X11/keysym.h>
#include <xcb/xcb.h>
#include <xcb/xcb_keysyms.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>

using namespace kestrik;
using namespace kestrik::test;
using namespace std::chrono_literals;

namespace {
bool onX11()
{
    return DesktopDriver::available() && QGuiApplication::platformName() == QLatin1String("xcb");
}

QStringList shotFiles()
{
    return QDir(PrivateTempFiles::directory()).entryList({QStringLiteral("kestrikbar-shot-*")}, QDir::Files);
}

// The visible windows of class "kestrikbar" at least `size` large.
QList<QRect> windowsAtLeast(QSize size)
{
    QList<QRect> found;
    const QStringList ids = DesktopDriver::run(QStringLiteral("xdotool"),
                                               {QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                                                QStringLiteral("--classname"), QStringLiteral("kestrikbar")})
                                .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    for (const QString &id : ids) {
        const QString shell =
            DesktopDriver::run(QStringLiteral("xdotool"), {QStringLiteral("getwindowgeometry"), QStringLiteral("--shell"), id});
        const auto value = [&shell](const char *key) {
            const auto match = QRegularExpression(QString::fromLatin1(key) + QStringLiteral("=(-?\\d+)")).match(shell);
            return match.hasMatch() ? match.captured(1).toInt() : -1;
        };
        const QRect rect(value("X"), value("Y"), value("WIDTH"), value("HEIGHT"));
        if (rect.width() >= size.width() && rect.height() >= size.height()) {
            found << rect;
        }
    }
    return found;
}

const QSize popoverAtLeast(150, 100);

// Counts the key presses of one key that reach this process, repeats included. Installed
// after the hot keys' own filter, it sees each event first and takes none.
class PressCounter : public QAbstractNativeEventFilter
{
public:
    explicit PressCounter(xcb_keysym_t symbol)
    {
        auto *x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
        xcb_key_symbols_t *symbols = xcb_key_symbols_alloc(x11->connection());
        if (xcb_keycode_t *codes = xcb_key_symbols_get_keycode(symbols, symbol)) {
            m_keycode = codes[0];
            std::free(codes);
        }
        xcb_key_symbols_free(symbols);
        QCoreApplication::instance()->installNativeEventFilter(this);
    }
    ~PressCounter() override { QCoreApplication::instance()->removeNativeEventFilter(this); }

    bool nativeEventFilter(const QByteArray &type, void *message, qintptr *) override
    {
        if (type == "xcb_generic_event_t") {
            const auto *event = static_cast<const xcb_generic_event_t *>(message);
            if ((event->response_type & ~0x80) == XCB_KEY_PRESS
                && static_cast<const xcb_key_press_event_t *>(message)->detail == m_keycode) {
                ++m_presses;
            }
        }
        return false;
    }

    [[nodiscard]] int presses() const { return m_presses; }

private:
    xcb_keycode_t m_keycode = 0;
    int m_presses = 0;
};

// A fast key repeat for the length of a test, as a person might have set it; the server's
// default again afterwards.
class FastKeyRepeat
{
public:
    FastKeyRepeat()
    {
        DesktopDriver::run(QStringLiteral("xset"), {QStringLiteral("r"), QStringLiteral("on")});
        DesktopDriver::run(QStringLiteral("xset"), {QStringLiteral("r"), QStringLiteral("rate"), QStringLiteral("200"),
                                                    QStringLiteral("30")});
    }
    ~FastKeyRepeat() { DesktopDriver::run(QStringLiteral("xset"), {QStringLiteral("r"), QStringLiteral("rate")}); }
};

// Holds `keys` down for about `length`, calling `meanwhile` all the while.
void holdKeys(const QString &keys, std::chrono::milliseconds length, const std::function<void()> &meanwhile = {})
{
    DesktopDriver::run(QStringLiteral("xdotool"), {QStringLiteral("keydown"), keys});
    const auto until = std::chrono::steady_clock::now() + length;
    spinUntil(
        [&] {
            if (meanwhile) {
                meanwhile();
            }
            return std::chrono::steady_clock::now() >= until;
        },
        length + 5s);
    DesktopDriver::run(QStringLiteral("xdotool"), {QStringLiteral("keyup"), keys});
}
} // namespace

TEST(ShellDesktop, AGrabbedHotKeyReachesItsHandler)
{
    if (!onX11()) {
        GTEST_SKIP() << "needs the test session's X display";
    }
    platform::HotKeyManager manager(std::make_unique<platform::XcbHotKeyBackend>());
    ASSERT_TRUE(manager.isAvailable());
    int presses = 0;
    manager.registerHotKey(HotKeyID::compose, HotKeyPreset::controlShiftSpace, [&] { ++presses; });
    ASSERT_TRUE(manager.hasKey(HotKeyID::compose));

    DesktopDriver::key(QStringLiteral("ctrl+shift+space"));
    ASSERT_TRUE(spinUntil([&] { return presses == 1; }, 10s));
    // Other combinations of the same key are not ours.
    DesktopDriver::key(QStringLiteral("ctrl+space"));
    DesktopDriver::key(QStringLiteral("ctrl+shift+space"));
    ASSERT_TRUE(spinUntil([&] { return presses == 2; }, 10s));
    EXPECT_EQ(presses, 2);

    manager.unregister(HotKeyID::compose);
    EXPECT_FALSE(manager.hasKey(HotKeyID::compose));
}

TEST(ShellDesktop, AHeldHotKeyActsOncePerPress)
{
    if (!onX11() || QStandardPaths::findExecutable(QStringLiteral("xset")).isEmpty()) {
        GTEST_SKIP() << "needs the test session's X display and xset";
    }
    FastKeyRepeat fastRepeat;
    platform::HotKeyManager manager(std::make_unique<platform::XcbHotKeyBackend>());
    int actions = 0;
    manager.registerHotKey(HotKeyID::compose, HotKeyPreset::controlShiftSpace, [&] { ++actions; });
    ASSERT_TRUE(manager.hasKey(HotKeyID::compose));
    PressCounter raw(XK_space);

    holdKeys(QStringLiteral("ctrl+shift+space"), 1s);
    ASSERT_TRUE(spinUntil([&] { return actions >= 1; }, 10s));
    // The server did repeat the held key: several presses reached the process.
    EXPECT_GE(raw.presses(), 5) << "the held key was not repeated";
    spinUntil([] { return false; }, 300ms);
    EXPECT_EQ(actions, 1);

    // Once released, the next press acts again.
    DesktopDriver::key(QStringLiteral("ctrl+shift+space"));
    ASSERT_TRUE(spinUntil([&] { return actions == 2; }, 10s));
    spinUntil([] { return false; }, 300ms);
    EXPECT_EQ(actions, 2);
}

TEST(ShellDesktop, AKeyAnotherProgramHoldsLeavesTheSlotWithoutKey)
{
    if (!onX11()) {
        GTEST_SKIP() << "needs the test session's X display";
    }
    platform::HotKeyManager manager(std::make_unique<platform::XcbHotKeyBackend>());
    {
        const OtherClientKeyGrab other(XK_n, XCB_MOD_MASK_1 | XCB_MOD_MASK_SHIFT);
        ASSERT_TRUE(other.held());
        manager.registerHotKey(HotKeyID::screenshot, HotKeyPreset::optionShiftN, [] {});
        EXPECT_FALSE(manager.hasKey(HotKeyID::screenshot));
        EXPECT_TRUE(manager.hasHandler(HotKeyID::screenshot));
    }
    // Once the other program lets go, choosing the preset again takes it.
    ASSERT_TRUE(spinUntil(
        [&] {
            manager.applyScreenshot(HotKeyPreset::optionShiftN);
            return manager.hasKey(HotKeyID::screenshot);
        },
        10s));
}

// X refuses a grab only to another client: this program may hold the same keys for two
// slots, and one press then reaches both (the fake desktop of the unit tests does the same).
TEST(ShellDesktop, TheSameKeysHeldForTwoSlotsReachBoth)
{
    if (!onX11()) {
        GTEST_SKIP() << "needs the test session's X display";
    }
    platform::HotKeyManager manager(std::make_unique<platform::XcbHotKeyBackend>());
    int composes = 0;
    int shots = 0;
    manager.registerHotKey(HotKeyID::compose, HotKeyPreset::controlShiftSpace, [&] { ++composes; });
    manager.registerHotKey(HotKeyID::screenshot, HotKeyPreset::controlShiftSpace, [&] { ++shots; });
    ASSERT_TRUE(manager.hasKey(HotKeyID::compose));
    ASSERT_TRUE(manager.hasKey(HotKeyID::screenshot));

    DesktopDriver::key(QStringLiteral("ctrl+shift+space"));
    ASSERT_TRUE(spinUntil([&] { return composes == 1 && shots == 1; }, 10s));
    // One slot gives the keys back; the other still has them.
    manager.unregister(HotKeyID::compose);
    DesktopDriver::key(QStringLiteral("ctrl+shift+space"));
    ASSERT_TRUE(spinUntil([&] { return shots == 2; }, 10s));
    EXPECT_EQ(composes, 1);
    manager.unregister(HotKeyID::screenshot);
}

TEST(ShellDesktop, ARegionScreenshotGivesAPngOrNothing)
{
    if (!onX11() || QStandardPaths::findExecutable(QStringLiteral("maim")).isEmpty()) {
        GTEST_SKIP() << "needs the X display and maim";
    }
    ScopedUserFolders folders;
    // The tool under `timeout`, so a selection that never ends cannot hang the run.
    platform::MaimScreenshotCapture tool(QStringLiteral("timeout"),
                                         QStringList{QStringLiteral("20"), QStringLiteral("maim")}
                                             + platform::MaimScreenshotCapture::defaultArguments());
    struct Case
    {
        const char *what;
        QStringList gesture; // xdotool arguments, repeated until the tool has ended
        bool gives; // may give a picture
    };
    const std::vector<Case> cases{
        {"a dragged region",
         // The selector reads motion between press and release, so the drag takes its time.
         QStringLiteral("mousemove 100 100 mousedown 1 sleep 0.1 mousemove 180 150 sleep 0.1 mousemove 260 220 "
                        "sleep 0.1 mouseup 1")
             .split(QLatin1Char(' ')),
         true},
        {"Escape", {QStringLiteral("key"), QStringLiteral("Escape")}, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        std::optional<std::optional<QUrl>> result;
        auto run = [&]() -> QCoro::Task<void> { result = co_await tool.capture(); };
        auto task = run();
        // The selector takes the pointer a moment after it starts; repeat the gesture until
        // it has been seen.
        ASSERT_TRUE(spinUntil(
            [&] {
                if (!result) {
                    DesktopDriver::run(QStringLiteral("xdotool"), c.gesture);
                }
                return result.has_value();
            },
            30s));
        // A selector that could not take the pointer (another client briefly held it) ends
        // with nothing, which the contract allows; a cancelled one must never give a file.
        if (!c.gives) {
            EXPECT_FALSE(result->has_value());
        }
        if (*result) {
            const QImage image((*result)->toLocalFile());
            // A drag the selector saw only in part still gives a (small) picture.
            EXPECT_FALSE(image.isNull());
            QFile::remove((*result)->toLocalFile());
        }
        EXPECT_TRUE(shotFiles().isEmpty());
    }
}

TEST(ShellDesktop, TheTrayIconTogglesThePopoverAndSoDoesTheHotKey)
{
    if (!onX11()) {
        GTEST_SKIP() << "needs the test session's X display";
    }
    // Each step waits for the window it brings; the limit only ends a run that went wrong,
    // and leaves a busy machine the time a debug build needs there.
    constexpr auto limit = 60s;
    LaunchedProgram app(QStringLiteral(KESTRIKBAR_BINARY));
    ASSERT_TRUE(app.started());

    const auto icon = DesktopDriver::waitForWindow(QStringLiteral("kestrikbar"), QSize(16, 16), limit);
    ASSERT_TRUE(icon) << "no tray icon appeared";

    DesktopDriver::click(icon->center());
    ASSERT_TRUE(spinUntil([] { return !windowsAtLeast(popoverAtLeast).isEmpty(); }, limit)) << "no popover";
    const QRect popover = windowsAtLeast(popoverAtLeast).front();
    EXPECT_GE(popover.top(), icon->bottom()) << "the popover opens under a tray at the top";

    DesktopDriver::click(icon->center());
    ASSERT_TRUE(spinUntil([] { return windowsAtLeast(popoverAtLeast).isEmpty(); }, limit)) << "popover stayed open";

    // A click that follows the one that closed it, as soon as it has closed, opens it again,
    // although the two come within the double-click time. A right click on the icon while the
    // popover is open closes it and opens the menu, as it does while the popover is closed.
    // The menu is narrower than the sign-in popover.
    const auto menuOnly = [] {
        const QList<QRect> windows = windowsAtLeast(QSize(60, 60));
        return windows.size() == 1 && windows.front().width() < 300;
    };
    DesktopDriver::click(icon->center());
    ASSERT_TRUE(spinUntil([] { return !windowsAtLeast(QSize(300, 250)).isEmpty(); }, limit)) << "no popover";
    DesktopDriver::click(icon->center(), 3);
    ASSERT_TRUE(spinUntil(menuOnly, limit)) << "no menu, or the popover stayed";
    DesktopDriver::key(QStringLiteral("Escape"));
    ASSERT_TRUE(spinUntil([] { return windowsAtLeast(QSize(60, 60)).isEmpty(); }, limit)) << "the menu stayed";

    // The compose hot key (Alt+Shift+Space by default) opens it and closes it again.
    DesktopDriver::key(QStringLiteral("alt+shift+space"));
    ASSERT_TRUE(spinUntil([] { return !windowsAtLeast(popoverAtLeast).isEmpty(); }, limit)) << "hot key did nothing";
    DesktopDriver::key(QStringLiteral("Escape"));
    ASSERT_TRUE(spinUntil([] { return windowsAtLeast(popoverAtLeast).isEmpty(); }, limit));

    // Held down for a second with a fast key repeat, the hot key opens the popover once and
    // it stays open: no flicker while the key repeats.
    if (QStandardPaths::findExecutable(QStringLiteral("xset")).isEmpty()) {
        return;
    }
    FastKeyRepeat fastRepeat;
    int changes = 0;
    bool open = false;
    holdKeys(QStringLiteral("alt+shift+space"), 1s, [&] {
        const bool now = !windowsAtLeast(popoverAtLeast).isEmpty();
        changes += now != open ? 1 : 0;
        open = now;
    });
    spinUntil([] { return false; }, 500ms);
    EXPECT_EQ(changes, 1);
    EXPECT_FALSE(windowsAtLeast(popoverAtLeast).isEmpty()) << "the held hot key left the popover closed";
}
