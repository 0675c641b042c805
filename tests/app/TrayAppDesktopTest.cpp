// The real kestrikbar binary in the test session's display, with a tray host.

#include "app/RoadWindows.h"
#include "testsupport/Contrast.h"
#include "testsupport/DesktopDriver.h"
#include "testsupport/RunTask.h"

#include <QDir>
#include <QImage>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QStandardPaths>

#include <xcb/xcb.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <map>
#include <optional>

using namespace kestrik::test;
using namespace std::chrono_literals;

namespace {

// Starts the app (its output on ours) and waits for its tray icon, whose place it gives.
void startWithItsIcon(QProcess &app, std::optional<QRect> &icon)
{
    app.setProcessChannelMode(QProcess::ForwardedChannels);
    app.start(QStringLiteral(KESTRIKBAR_BINARY), {});
    ASSERT_TRUE(app.waitForStarted());
    icon = DesktopDriver::waitForWindow(QStringLiteral("kestrikbar"), QSize(16, 16));
    ASSERT_TRUE(icon) << "no tray icon appeared";
}

} // namespace

TEST(TrayApp, ShowsItsIconAndQuitsFromTheMenu)
{
    if (!DesktopDriver::available()) {
        GTEST_SKIP() << "needs the test session's display";
    }
    QProcess app;
    std::optional<QRect> icon;
    ASSERT_NO_FATAL_FAILURE(startWithItsIcon(app, icon));

    DesktopDriver::click(icon->center(), 3);
    const auto menu = DesktopDriver::waitForWindow(QStringLiteral("kestrikbar"), QSize(60, 20));
    ASSERT_TRUE(menu);
    // The last item of the menu is "Quit KestrikBar".
    DesktopDriver::key(QStringLiteral("Up"));
    DesktopDriver::key(QStringLiteral("Return"));

    ASSERT_TRUE(spinUntil([&] { return app.state() == QProcess::NotRunning; }, std::chrono::seconds(10)))
        << "the app did not quit";
    EXPECT_EQ(app.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(app.exitCode(), 0);
}

// The menu shows Ctrl+, beside "Settings…" and Ctrl+Q beside "Quit KestrikBar": those keys do
// what the rows do while the menu is open, and while the popover or the settings window has
// the keyboard.
TEST(TrayApp, TheMenusShortcutsDoWhatItsRowsDo)
{
    if (!DesktopDriver::available()) {
        GTEST_SKIP() << "needs the test session's display";
    }
    const auto settingsWindowShown = [] { return settingsWindow().has_value(); };
    const auto settingsWindowHasKeyboard = [] {
        const QString focused =
            DesktopDriver::run(QStringLiteral("xdotool"), {QStringLiteral("getwindowfocus"), QStringLiteral("-f")}).trimmed();
        return !focused.isEmpty()
               && DesktopDriver::run(QStringLiteral("xdotool"), {QStringLiteral("getwindowname"), focused}).trimmed()
                      == QLatin1String("KestrikBar Settings");
    };
    // A window of the app as large as its menu, but the settings window: the menu or the popover.
    const auto menuOrPopoverOpen = [] { return largestPopupOfTheApp(QSize(60, 20)).has_value(); };
    enum class Where
    {
        menu,           // the tray icon's menu, open
        popover,        // the popover, with the keyboard
        settingsWindow, // the settings window, opened from the menu, with the keyboard
    };
    struct Case
    {
        const char *name;
        Where where;
        const char *keys;
        bool quits; // else the settings window opens
    };
    for (const Case &c : {Case{"Ctrl+Q in the open menu", Where::menu, "ctrl+q", true},
                          Case{"Ctrl+, in the open menu", Where::menu, "ctrl+comma", false},
                          Case{"Ctrl+Q in the popover", Where::popover, "ctrl+q", true},
                          Case{"Ctrl+, in the popover", Where::popover, "ctrl+comma", false},
                          Case{"Ctrl+Q in the settings window", Where::settingsWindow, "ctrl+q", true}}) {
        SCOPED_TRACE(c.name);
        QProcess app;
        std::optional<QRect> icon;
        ASSERT_NO_FATAL_FAILURE(startWithItsIcon(app, icon));
        if (c.where == Where::popover) {
            DesktopDriver::click(icon->center());
            ASSERT_TRUE(spinUntil([] { return popoverGeometry().has_value() && popoverHasKeyboard(); }, 30s))
                << "the popover did not open with the keyboard";
        } else {
            DesktopDriver::click(icon->center(), 3);
            ASSERT_TRUE(spinUntil(menuOrPopoverOpen, 30s)) << "the menu did not open";
        }
        if (c.where == Where::settingsWindow) {
            DesktopDriver::key(QStringLiteral("ctrl+comma"));
            ASSERT_TRUE(spinUntil(settingsWindowHasKeyboard, 30s)) << "the settings window did not take the keyboard";
        }
        DesktopDriver::key(QString::fromLatin1(c.keys));
        if (c.quits) {
            EXPECT_TRUE(spinUntil([&] { return app.state() == QProcess::NotRunning; }, 30s)) << "the app did not quit";
            if (app.state() == QProcess::NotRunning) {
                EXPECT_EQ(app.exitStatus(), QProcess::NormalExit);
                EXPECT_EQ(app.exitCode(), 0);
                continue;
            }
        } else {
            EXPECT_TRUE(spinUntil(settingsWindowShown, 30s)) << "no settings window";
            EXPECT_TRUE(spinUntil([&] { return !menuOrPopoverOpen(); }, 30s)) << "the menu or the popover stayed open";
            EXPECT_EQ(app.state(), QProcess::Running);
        }
        app.terminate();
        ASSERT_TRUE(app.waitForFinished(30000));
    }
}

// Started with an ending signal ignored (SIGHUP under nohup, sent when its terminal closes;
// SIGINT in a shell's background job, at the terminal's Ctrl+C), the app stays when that
// signal comes: its tray icon still opens its menu, whose Quit ends it as always.
TEST(TrayApp, ASignalIgnoredAtLaunchLeavesItRunning)
{
    if (!DesktopDriver::available()) {
        GTEST_SKIP() << "needs the test session's display";
    }
    struct Case
    {
        const char *name;
        int signalNumber;
    };
    for (const Case &c : {Case{"SIGHUP under nohup", SIGHUP}, Case{"SIGINT in a shell's background job", SIGINT}}) {
        SCOPED_TRACE(c.name);
        QProcess app;
        app.setProcessChannelMode(QProcess::ForwardedChannels);
        app.setChildProcessModifier([signalNumber = c.signalNumber] { ::signal(signalNumber, SIG_IGN); });
        app.start(QStringLiteral(KESTRIKBAR_BINARY), {});
        ASSERT_TRUE(app.waitForStarted());
        const auto icon = DesktopDriver::waitForWindow(QStringLiteral("kestrikbar"), QSize(16, 16));
        ASSERT_TRUE(icon) << "no tray icon appeared";

        ASSERT_EQ(::kill(static_cast<pid_t>(app.processId()), c.signalNumber), 0);
        // Taken, the signal would have the app quit at its event loop's next turn, before
        // it could answer the click.
        DesktopDriver::click(icon->center(), 3);
        const auto menu = DesktopDriver::waitForWindow(QStringLiteral("kestrikbar"), QSize(60, 20));
        ASSERT_TRUE(menu) << "the menu did not open";
        EXPECT_FALSE(app.waitForFinished(0)) << "the app quit at the signal";
        DesktopDriver::key(QStringLiteral("Up"));
        DesktopDriver::key(QStringLiteral("Return"));
        ASSERT_TRUE(spinUntil([&] { return app.state() == QProcess::NotRunning; }, std::chrono::seconds(30)))
            << "the menu's Quit did not end the app";
        EXPECT_EQ(app.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(app.exitCode(), 0);
    }
}

namespace {

// A display of its own with a panel of the given shade, for one look at the icon. Torn down
// with the object.
class PanelDisplay
{
public:
    explicit PanelDisplay(const QString &tint)
    {
        // The server picks a free display number and says which.
        m_server.start(QStringLiteral("Xvfb"), {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"),
                                                QStringLiteral("0"), QStringLiteral("800x200x24"),
                                                QStringLiteral("-nolisten"), QStringLiteral("tcp")});
        if (!m_server.waitForStarted() || !spinUntil([&] {
                m_server.waitForReadyRead(50);
                m_number += QString::fromUtf8(m_server.readAllStandardOutput());
                return m_number.contains(QLatin1Char('\n'));
            }, 15s)) {
            return;
        }
        m_number = m_number.trimmed();
        m_environment = QProcessEnvironment::systemEnvironment();
        m_environment.insert(QStringLiteral("DISPLAY"), name());
        m_tray.setProcessEnvironment(m_environment);
        m_tint = tint;
        // The server may announce itself a moment before it takes connections.
        spinUntil([&] { return withDisplay([](xcb_connection_t *) {}); }, 15s);
        startTray();
    }

    void startTray()
    {
        m_tray.start(QStringLiteral("trayer"),
                     {QStringLiteral("--edge"), QStringLiteral("top"), QStringLiteral("--align"), QStringLiteral("right"),
                      QStringLiteral("--widthtype"), QStringLiteral("pixel"), QStringLiteral("--width"),
                      QStringLiteral("160"), QStringLiteral("--heighttype"), QStringLiteral("pixel"),
                      QStringLiteral("--height"), QStringLiteral("32"), QStringLiteral("--SetDockType"),
                      QStringLiteral("true"), QStringLiteral("--tint"), m_tint, QStringLiteral("--transparent"),
                      QStringLiteral("true"), QStringLiteral("--alpha"), QStringLiteral("0")});
        m_tray.waitForStarted();
    }

    ~PanelDisplay()
    {
        for (QProcess *process : {&m_tray, &m_server}) {
            process->terminate();
            if (!process->waitForFinished(5000)) {
                process->kill();
                process->waitForFinished();
            }
        }
    }

    [[nodiscard]] QString name() const { return QLatin1Char(':') + m_number; }
    [[nodiscard]] bool isUp() const { return !m_number.isEmpty(); }
    [[nodiscard]] const QProcessEnvironment &environment() const { return m_environment; }

    QString run(const QString &program, const QStringList &arguments) const
    {
        QProcess process;
        process.setProcessEnvironment(m_environment);
        process.start(program, arguments);
        process.waitForFinished(10000);
        return QString::fromUtf8(process.readAllStandardOutput());
    }

    // Whether the tray host owns the tray selection yet; a host that gave up early (a
    // display still settling) is started again.
    bool trayIsUp()
    {
        if (m_tray.state() == QProcess::NotRunning) {
            startTray();
        }
        return withTrayOwner([](xcb_connection_t *, xcb_window_t) {});
    }

    // Publishes icon colours on the tray host's selection owner, as some hosts do.
    bool publishColors(const std::vector<std::uint32_t> &values) const
    {
        bool done = false;
        withTrayOwner([&](xcb_connection_t *connection, xcb_window_t owner) {
            const xcb_atom_t colors = atom(connection, "_NET_SYSTEM_TRAY_COLORS");
            // Checked: the change is in place once the server has answered.
            xcb_generic_error_t *error = xcb_request_check(
                connection, xcb_change_property_checked(connection, XCB_PROP_MODE_REPLACE, owner, colors,
                                                        XCB_ATOM_CARDINAL, 32, static_cast<std::uint32_t>(values.size()),
                                                        values.data()));
            done = error == nullptr;
            std::free(error);
        });
        return done && publishedColors() == values;
    }

    // The values of the colours the tray host publishes.
    [[nodiscard]] std::vector<std::uint32_t> publishedColors() const
    {
        std::vector<std::uint32_t> values;
        withTrayOwner([&](xcb_connection_t *connection, xcb_window_t owner) {
            xcb_get_property_reply_t *property = xcb_get_property_reply(
                connection,
                xcb_get_property(connection, 0, owner, atom(connection, "_NET_SYSTEM_TRAY_COLORS"), XCB_ATOM_CARDINAL,
                                 0, 12),
                nullptr);
            if (property != nullptr && property->format == 32) {
                const auto *data = static_cast<const std::uint32_t *>(xcb_get_property_value(property));
                values.assign(data, data + xcb_get_property_value_length(property) / 4);
            }
            std::free(property);
        });
        return values;
    }

    // The icon's window: the app's one small visible window.
    [[nodiscard]] std::optional<QRect> iconGeometry() const
    {
        const QStringList ids = run(QStringLiteral("xdotool"), {QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                                                                QStringLiteral("--classname"), QStringLiteral("kestrikbar")})
                                    .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        for (const QString &id : ids) {
            const QString shell =
                run(QStringLiteral("xdotool"), {QStringLiteral("getwindowgeometry"), QStringLiteral("--shell"), id});
            const auto value = [&shell](const char *key) {
                const auto match = QRegularExpression(QString::fromLatin1(key) + QStringLiteral("=(-?\\d+)")).match(shell);
                return match.hasMatch() ? match.captured(1).toInt() : -1;
            };
            const QRect rect(value("X"), value("Y"), value("WIDTH"), value("HEIGHT"));
            if (rect.width() >= 16 && rect.height() >= 16 && rect.width() <= 64) {
                return rect;
            }
        }
        return std::nullopt;
    }

private:
    static xcb_atom_t atom(xcb_connection_t *connection, const char *name)
    {
        xcb_intern_atom_reply_t *reply = xcb_intern_atom_reply(
            connection, xcb_intern_atom(connection, 0, static_cast<std::uint16_t>(std::strlen(name)), name), nullptr);
        const xcb_atom_t result = reply != nullptr ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
        std::free(reply);
        return result;
    }

    template<class Use>
    bool withDisplay(Use use) const
    {
        xcb_connection_t *connection = xcb_connect(name().toLatin1().constData(), nullptr);
        const bool connected = xcb_connection_has_error(connection) == 0;
        if (connected) {
            use(connection);
        }
        xcb_disconnect(connection);
        return connected;
    }

    template<class Use>
    bool withTrayOwner(Use use) const
    {
        bool owned = false;
        withDisplay([&](xcb_connection_t *connection) {
            const xcb_atom_t selection = atom(connection, "_NET_SYSTEM_TRAY_S0");
            xcb_get_selection_owner_reply_t *reply =
                xcb_get_selection_owner_reply(connection, xcb_get_selection_owner(connection, selection), nullptr);
            const xcb_window_t owner = reply != nullptr ? reply->owner : xcb_window_t(XCB_WINDOW_NONE);
            std::free(reply);
            owned = owner != XCB_WINDOW_NONE;
            if (owned) {
                use(connection, owner);
            }
        });
        return owned;
    }

    QProcess m_server;
    QProcess m_tray;
    QString m_tint;
    QString m_number;
    QProcessEnvironment m_environment;
};

// The most common colour of a strip of the panel.
QColor panelColor(const QImage &screen, const QRect &strip)
{
    std::map<QRgb, int> counts;
    const QRect inside = strip.intersected(screen.rect());
    for (int y = inside.top(); y <= inside.bottom(); ++y) {
        for (int x = inside.left(); x <= inside.right(); ++x) {
            ++counts[screen.pixel(x, y)];
        }
    }
    const auto most = std::max_element(counts.begin(), counts.end(),
                                       [](const auto &a, const auto &b) { return a.second < b.second; });
    return most != counts.end() ? QColor::fromRgb(most->first) : QColor();
}

// The pixels of `area` within `tolerance` (the sum of the channels' differences) of `color`.
int pixelsNear(const QImage &screen, const QRect &area, const QColor &color, int tolerance = 40)
{
    int count = 0;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x) {
            const QColor pixel = screen.pixelColor(x, y);
            count += std::abs(pixel.red() - color.red()) + std::abs(pixel.green() - color.green())
                             + std::abs(pixel.blue() - color.blue())
                         <= tolerance
                ? 1
                : 0;
        }
    }
    return count;
}
} // namespace

TEST(TrayApp, TheIconReadsOnLightAndDarkPanels)
{
    if (!DesktopDriver::available() || QStandardPaths::findExecutable(QStringLiteral("Xvfb")).isEmpty()
        || QStandardPaths::findExecutable(QStringLiteral("trayer")).isEmpty()) {
        GTEST_SKIP() << "needs Xvfb and trayer";
    }
    const QDir shots(QStringLiteral(E2E_SHOTS_DIR "/tray-icon"));
    ASSERT_TRUE(shots.mkpath(QStringLiteral(".")));

    const QColor published(0x1A, 0x3C, 0xC8);
    struct Case
    {
        const char *name;
        QString tint;
        // Colours the tray host publishes, 16 bits a channel: foreground, error, warning,
        // success.
        std::vector<std::uint32_t> colors;
    };
    const std::vector<Case> cases{
        {"light", QStringLiteral("0xEEEEEE"), {}},
        {"dark", QStringLiteral("0x333333"), {}},
        {"light-with-published-colors", QStringLiteral("0xEEEEEE"),
         {0x1A1A, 0x3C3C, 0xC8C8, 0xFFFF, 0, 0, 0xFFFF, 0x8000, 0, 0, 0x8000, 0}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        PanelDisplay display(c.tint);
        ASSERT_TRUE(display.isUp()) << "no display with a panel";
        ASSERT_TRUE(spinUntil([&] { return display.trayIsUp(); }, 15s)) << "the tray host did not start";
        if (!c.colors.empty()) {
            ASSERT_TRUE(display.publishColors(c.colors));
        }

        LaunchedProgram app(QStringLiteral(KESTRIKBAR_BINARY), display.environment());
        ASSERT_TRUE(app.started());
        std::optional<QRect> icon;
        ASSERT_TRUE(spinUntil([&] { return (icon = display.iconGeometry()).has_value(); }, 20s)) << "no tray icon";

        // Once drawn, the icon shows the panel around its strokes (a window not yet painted
        // is one flat colour) and stays as it is; the picture is kept for review.
        const QString file = shots.filePath(QString::fromLatin1(c.name) + QStringLiteral(".png"));
        QImage screen;
        QImage lastIcon;
        QColor panel;
        ASSERT_TRUE(spinUntil(
            [&] {
                display.run(QStringLiteral("import"), {QStringLiteral("-window"), QStringLiteral("root"), file});
                screen = QImage(file).convertToFormat(QImage::Format_RGB32);
                if (screen.isNull()) {
                    return false;
                }
                // The panel just left of the icon, at the icon's height.
                panel = panelColor(screen, QRect(icon->left() - 10, icon->top() + 4, 8, icon->height() - 8));
                const QImage shown = screen.copy(*icon);
                const bool settled = shown == lastIcon;
                lastIcon = shown;
                const int area = icon->width() * icon->height();
                const int panelPixels = pixelsNear(screen, *icon, panel, 0);
                return settled && panelPixels >= area / 3 && panelPixels < area;
            },
            20s))
            << "the icon was never drawn";

        // The panel is of the shade asked for, and the glyph stands out from it.
        const bool lightPanel = c.tint == QStringLiteral("0xEEEEEE");
        EXPECT_EQ(relativeLuminance(panel) > 0.5, lightPanel) << panel.name().toStdString();
        EXPECT_GE(pixelsContrasting(screen, *icon, panel, 3.0), 40)
            << "panel " << panel.name().toStdString() << ": too few glyph pixels at 3:1";
        if (!c.colors.empty()) {
            EXPECT_GE(pixelsNear(screen, *icon, published), 30) << "not drawn in the published colour";
        }
    }
}
