#pragma once

// The road of one task, end to end: the real kestrikbar binary on the test session's
// display, talking to a loopback fake of the service on the API root's port, driven with
// the pointer and the keyboard as a person would. Every step leaves a screenshot under
// the build folder (e2e-shots/) for review.

#include "app/RoadService.h"
#include "app/RoadWindows.h"
#include "testsupport/DesktopDriver.h"
#include "testsupport/FakeKestrikService.h"
#include "testsupport/NamedControls.h"
#include "testsupport/RunTask.h"

#include "kestrik/AppInfo.h"
#include "support/RelativeDateText.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocale>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QSaveFile>
#include <QScreen>
#include <QTemporaryDir>
#include <QUrl>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace kestrik::test {

// Generous: a 2-core machine running the sanitizer build is slow to draw and to answer.
inline constexpr auto stepLimit = std::chrono::seconds(30);

// The running app in a folder of its own, and the steps of a person in front of it.
class RoadOfOneTask : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (!DesktopDriver::available() || QGuiApplication::platformName() != QLatin1String("xcb")) {
            GTEST_SKIP() << "needs the test session's X display";
        }
        const QUrl apiRoot(QString::fromUtf8(appinfo::apiRoot));
        if (apiRoot.host() != QLatin1String("127.0.0.1") || apiRoot.port() <= 0) {
            GTEST_SKIP() << "the build's API root is not on loopback: configure with the test preset";
        }
        m_service = std::make_unique<RoadService>(apiRoot.port());
        scriptService();
        ASSERT_TRUE(m_controls.isRunning()) << "no accessibility bus for the app";

        // Each test keeps its own pictures.
        m_shots = QDir(QStringLiteral(E2E_SHOTS_DIR "/")
                       + QString::fromUtf8(::testing::UnitTest::GetInstance()->current_test_info()->name()));
        m_shots.removeRecursively();
        ASSERT_TRUE(m_shots.mkpath(QStringLiteral(".")));

        // No stored account: the first launch of a new user, who has already chosen the
        // built-in chips (by default every one, the Priority and Tags chips included; added to
        // what a derived road put in the settings file).
        ASSERT_TRUE(m_home.isValid());
        ASSERT_TRUE(QDir().mkpath(m_home.filePath(QStringLiteral("data/KestrikBar"))));
        QFile settings(m_home.filePath(QStringLiteral("data/KestrikBar/settings.json")));
        QJsonObject record;
        if (settings.open(QIODevice::ReadOnly)) {
            record = QJsonDocument::fromJson(settings.readAll()).object();
            settings.close();
        }
        record.insert(QStringLiteral("visibleDefaultFields"), m_visibleDefaultFields);
        for (auto it = m_launchSettings.begin(); it != m_launchSettings.end(); ++it) {
            record.insert(it.key(), it.value());
        }
        ASSERT_TRUE(settings.open(QIODevice::WriteOnly | QIODevice::Truncate));
        settings.write(QJsonDocument(record).toJson());
        settings.close();
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("XDG_DATA_HOME"), m_home.filePath(QStringLiteral("data")));
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"), m_home.filePath(QStringLiteral("config")));
        environment.insert(QStringLiteral("XDG_CACHE_HOME"), m_home.filePath(QStringLiteral("cache")));
        // Where the app keeps a picture a quit kept from its task: the road's own.
        environment.insert(QStringLiteral("XDG_PICTURES_DIR"), picturesFolder());
        // The browser: a stand-in first on the path that notes each address it is given.
        QFile browser(m_home.filePath(QStringLiteral("bin/xdg-open")));
        ASSERT_TRUE(QDir().mkpath(m_home.filePath(QStringLiteral("bin"))) && browser.open(QIODevice::WriteOnly));
        browser.write(QStringLiteral("#!/bin/sh\nprintf '%s\\n' \"$1\" >> '%1'\n")
                          .arg(m_home.filePath(QStringLiteral("opened.txt")))
                          .toUtf8());
        browser.close();
        ASSERT_TRUE(browser.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        environment.insert(QStringLiteral("PATH"), m_home.filePath(QStringLiteral("bin")) + QLatin1Char(':')
                                                       + environment.value(QStringLiteral("PATH")));
        // The app's controls are found by their names, as a screen reader finds them.
        NamedControls::switchOnIn(environment);
        environment.insert(m_launchEnvironment);
        m_app.setProcessEnvironment(environment);
        m_app.setProcessChannelMode(QProcess::ForwardedChannels);
        beforeLaunch();
        if (IsSkipped() || HasFatalFailure()) {
            return;
        }
        m_app.start(QStringLiteral(KESTRIKBAR_BINARY), {});
        ASSERT_TRUE(m_app.waitForStarted());
        m_icon = DesktopDriver::waitForWindow(QStringLiteral("kestrikbar"), QSize(16, 16), stepLimit);
        ASSERT_TRUE(m_icon) << "no tray icon appeared";
    }

    void TearDown() override
    {
        if (m_app.state() != QProcess::NotRunning) {
            m_app.terminate();
            if (!m_app.waitForFinished(20000)) {
                m_app.kill();
                m_app.waitForFinished();
            }
        }
        m_service.reset();
    }

    [[nodiscard]] FakeKestrikService &fake() { return m_service->fake(); }

    // The user's pictures folder, as the app sees it.
    [[nodiscard]] QString picturesFolder() const { return m_home.filePath(QStringLiteral("Pictures")); }

    // The addresses handed to the browser, in order.
    [[nodiscard]] QStringList openedAddresses() const
    {
        QFile file(m_home.filePath(QStringLiteral("opened.txt")));
        if (!file.open(QIODevice::ReadOnly)) {
            return {};
        }
        return QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }

    // What a derived road adds to the service before the app starts.
    virtual void scriptService() {}
    // What a derived road changes about the app's launch, its files written.
    virtual void beforeLaunch() {}

    // The settings file as an earlier run left it; written before the app starts.
    void writeSettings(const QByteArray &json)
    {
        ASSERT_TRUE(m_home.isValid());
        const QString settingsFolder = m_home.filePath(QStringLiteral("data/KestrikBar"));
        ASSERT_TRUE(QDir().mkpath(settingsFolder));
        QSaveFile settings(settingsFolder + QStringLiteral("/settings.json"));
        ASSERT_TRUE(settings.open(QIODevice::WriteOnly));
        settings.write(json);
        ASSERT_TRUE(settings.commit());
    }

    // An item of the app's in the session's secret store, as an earlier run left it.
    static void storeSecret(const QString &account, const QString &secret)
    {
        QProcess tool;
        tool.start(QStringLiteral("secret-tool"),
                   {QStringLiteral("store"), QStringLiteral("--label=KestrikBar test"), QStringLiteral("service"),
                    QString::fromUtf8(appinfo::applicationId), QStringLiteral("account"), account});
        ASSERT_TRUE(tool.waitForStarted());
        tool.write(secret.toUtf8());
        tool.closeWriteChannel();
        ASSERT_TRUE(tool.waitForFinished(20000));
        ASSERT_EQ(tool.exitCode(), 0);
    }
    static void clearSecret(const QString &account)
    {
        DesktopDriver::run(QStringLiteral("secret-tool"),
                           {QStringLiteral("clear"), QStringLiteral("service"), QString::fromUtf8(appinfo::applicationId),
                            QStringLiteral("account"), account});
    }

    // --- The person's hands and eyes ---------------------------------------------------

    // A moment for the app to take in a key before the next one.
    static void settle() { spinUntil([] { return false; }, std::chrono::milliseconds(150)); }

    static void key(const QString &keys)
    {
        DesktopDriver::key(keys);
        settle();
    }
    static void type(const QString &text)
    {
        DesktopDriver::type(text);
        settle();
    }
    static void click(QPoint at)
    {
        DesktopDriver::click(at);
        settle();
    }

    using WindowState = NamedControls::WindowState;

    // Presses the control named `name` (of role `role`, AT-SPI's name for it, when given) with
    // the pointer's `button`, as a person would: once it shows, alone of that name, and can be
    // pressed, in a shown window that has the keyboard (or that only shows, for a window that
    // never takes it), and has kept its place for a look.
    void press(const QString &name, const QString &role = {}, WindowState window = WindowState::active,
               int button = 1)
    {
        std::optional<QRect> place;
        ASSERT_NO_FATAL_FAILURE(waitUntilPressable(name, role, window, &place));
        DesktopDriver::click(place->center(), button);
        settle();
    }

    // Waits until the control named `name` could be pressed as press() does, without pressing
    // it; gives its place in `place` when asked.
    void waitUntilPressable(const QString &name, const QString &role = {}, WindowState window = WindowState::active,
                            std::optional<QRect> *place = nullptr)
    {
        QString seen;
        const std::optional<QRect> found =
            m_controls.waitForPressable(m_app.processId(), name, role, window, stepLimit, seen);
        ASSERT_TRUE(found) << "no \"" << name.toStdString() << "\" to press: " << seen.toStdString();
        if (place != nullptr) {
            *place = found;
        }
    }

    // Keeps a picture of the whole screen for review, numbered in the order of the steps.
    void shot(const QString &step)
    {
        const QString file =
            m_shots.filePath(QStringLiteral("%1-%2.png").arg(++m_shotCount, 2, 10, QLatin1Char('0')).arg(step));
        DesktopDriver::run(QStringLiteral("import"), {QStringLiteral("-window"), QStringLiteral("root"), file});
    }

    // A picture of the whole screen to look at now; not kept.
    [[nodiscard]] QImage lookAtScreen() const
    {
        const QString file = m_home.filePath(QStringLiteral("look.png"));
        DesktopDriver::run(QStringLiteral("import"), {QStringLiteral("-window"), QStringLiteral("root"), file});
        return QImage(file).convertToFormat(QImage::Format_RGB32);
    }

    // Whether the open popover shows a mark of `color` (the result's check mark or warning
    // triangle): the one thing on screen that tells a result from the progress before it.
    // Only its top `rows` are looked at when given.
    bool popoverShowsMark(const QColor &color, std::optional<int> rows = std::nullopt)
    {
        const std::optional<QRect> popover = popoverGeometry();
        if (!popover) {
            return false;
        }
        const QImage screen = lookAtScreen();
        QRect area = popover->intersected(screen.rect());
        if (rows) {
            area.setHeight(std::min(area.height(), *rows));
        }
        int matching = 0;
        for (int y = area.top(); y <= area.bottom(); ++y) {
            for (int x = area.left(); x <= area.right(); ++x) {
                const QColor pixel = screen.pixelColor(x, y);
                if (std::abs(pixel.red() - color.red()) + std::abs(pixel.green() - color.green())
                        + std::abs(pixel.blue() - color.blue())
                    < 40) {
                    ++matching;
                }
            }
        }
        return matching >= 40;
    }

    // The smallest rectangle holding every pixel of the open popover whose colour `matches`;
    // null when none does, or while the popover is closed.
    QRect popoverPixelsWhere(const std::function<bool(const QColor &)> &matches) const
    {
        const std::optional<QRect> popover = popoverGeometry();
        if (!popover) {
            return {};
        }
        const QImage screen = lookAtScreen();
        const QRect area = popover->intersected(screen.rect());
        QRect found;
        for (int y = area.top(); y <= area.bottom(); ++y) {
            for (int x = area.left(); x <= area.right(); ++x) {
                if (matches(screen.pixelColor(x, y))) {
                    found = found.united(QRect(x, y, 1, 1));
                }
            }
        }
        return found;
    }

    // Where the thumbnail of a picture of one plain `color` shows in the open popover, once
    // it does.
    std::optional<QRect> thumbnailOnScreenOf(const QColor &color) const
    {
        const QRect found = popoverPixelsWhere([&](const QColor &pixel) { return pixel == color; });
        // The thumbnail is a small square; anything else of that colour is not it.
        if (found.width() < 30 || found.width() > 80 || found.height() < 30 || found.height() > 80) {
            return std::nullopt;
        }
        return found;
    }

    std::optional<QRect> waitForThumbnailOf(const QColor &color)
    {
        std::optional<QRect> found;
        spinUntil([&] { return (found = thumbnailOnScreenOf(color)).has_value(); }, stepLimit);
        return found;
    }

    // The centre of the star drawn at the right end of the picker's marked row, the only row
    // on a tinted background; none while no such row is on screen.
    std::optional<QPoint> drawnStarOfTheMarkedRow() const
    {
        const std::optional<QRect> popover = popoverGeometry();
        if (!popover) {
            return std::nullopt;
        }
        const QImage screen = lookAtScreen();
        const QRect area = popover->intersected(screen.rect());
        // Light, with the accent's blue cast.
        const auto tinted = [&](int x, int y) {
            const QColor pixel = screen.pixelColor(x, y);
            const int cast = pixel.blue() - pixel.red();
            return pixel.red() > 200 && cast >= 6 && cast <= 40;
        };
        // The row: the tallest block of lines tinted along half the picker's width or more
        // (a focus ring elsewhere tints single lines).
        QRect row;
        QRect block;
        for (int y = area.top(); y <= area.bottom(); ++y) {
            QRect line;
            int start = -1;
            for (int x = area.left(); x <= area.right() + 1; ++x) {
                if (x <= area.right() && tinted(x, y)) {
                    start = start < 0 ? x : start;
                } else if (start >= 0) {
                    if (x - start >= 150) {
                        line = line.united(QRect(start, y, x - start, 1));
                    }
                    start = -1;
                }
            }
            block = line.isNull() ? QRect() : block.united(line);
            if (block.height() > row.height()) {
                row = block;
            }
        }
        if (row.height() < 20) {
            return std::nullopt;
        }
        // Leftwards from the row's right end: the first columns drawn on across the middle.
        const int middle = row.center().y();
        const auto drawnOn = [&](int x) {
            for (int dy = -6; dy <= 6; ++dy) {
                if (!tinted(x, middle + dy)) {
                    return true;
                }
            }
            return false;
        };
        int right = row.right();
        while (right > row.left() && !drawnOn(right)) {
            --right;
        }
        int left = right;
        while (left > row.left() && drawnOn(left - 1)) {
            --left;
        }
        if (right - left < 8 || right - left > 24) {
            return std::nullopt;
        }
        return QPoint((left + right) / 2, middle);
    }

    // The popover's geometry once it is open and at least `size` large (the last look's, when
    // it never grew that large). Once a look found it, the wait's own check after it is not
    // asked to find it again.
    static QRect waitForPopover(QSize size)
    {
        std::optional<QRect> found;
        bool largeEnough = false;
        spinUntil(
            [&] {
                if (!largeEnough) {
                    found = popoverGeometry();
                    largeEnough = found && found->width() >= size.width() && found->height() >= size.height();
                }
                return largeEnough;
            },
            stepLimit);
        return found.value_or(QRect());
    }

    // The popover's geometry once it has kept it for a moment: a page closing and the
    // content growing can resize it more than once.
    static std::optional<QRect> settledPopoverGeometry()
    {
        const auto deadline = std::chrono::steady_clock::now() + stepLimit;
        std::optional<QRect> last;
        while (std::chrono::steady_clock::now() < deadline) {
            settle();
            const std::optional<QRect> now = popoverGeometry();
            if (now && now == last) {
                return now;
            }
            last = now;
        }
        return std::nullopt;
    }

    static bool waitForPopoverGeometry(const QRect &geometry)
    {
        return spinUntil([&] { return popoverGeometry() == geometry; }, stepLimit);
    }

    // Whether two colours on screen differ by more than antialiasing and dithering do.
    static bool differ(const QColor &a, const QColor &b)
    {
        return std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) + std::abs(a.blue() - b.blue()) > 12;
    }

    // The centres of the chips in the last row of the composer in `popover`, left to right.
    // The row stands right above the line over the footer, which is the only mark in the
    // footer's empty middle.
    std::vector<QPoint> chipsInLastRow(const QRect &popover) const
    {
        const QImage screen = lookAtScreen();
        const QColor background = screen.pixelColor(popover.left() + 200, popover.bottom() - 4);
        const auto plain = [&](int x, int y) { return !differ(screen.pixelColor(x, y), background); };
        const int middle = popover.left() + 230;
        int y = popover.bottom() - 4;
        while (y > popover.top() && plain(middle, y)) {
            --y;
        }
        while (y > popover.top() && !plain(middle, y)) {
            --y;
        }
        // Up the row's left edge to the lowest chip, and across its middle.
        const int edge = popover.left() + 22;
        while (y > popover.top() && plain(edge, y)) {
            --y;
        }
        const int across = y - 8;
        std::vector<QPoint> centres;
        int start = -1;
        for (int x = popover.left() + 4; x <= popover.right() - 4; ++x) {
            const bool marked = !plain(x, across);
            if (marked && start < 0) {
                start = x;
            } else if (!marked && start >= 0) {
                // A chip is a capsule at least 20 wide, with gaps of a few pixels between.
                if (x - start >= 20) {
                    centres.emplace_back((start + x) / 2, across);
                }
                start = -1;
            }
        }
        return centres;
    }

    // A chip's popover has opened over the composer of window geometry `before`: the window
    // grew for it and settled within the screen, the popover shows whole (nothing of it
    // reaches the window's lower edge), and a picture of it is kept as `step`.
    void expectChipPopoverWhole(const QRect &before, const QString &step)
    {
        const std::optional<QRect> open = settledPopoverGeometry();
        ASSERT_TRUE(open) << "the popover window kept changing size";
        shot(step);
        const QRect screenArea = QGuiApplication::primaryScreen()->availableGeometry();
        EXPECT_TRUE(screenArea.contains(*open)) << "window " << open->y() << ".." << open->bottom() << " on a screen "
                                                << screenArea.y() << ".." << screenArea.bottom();
        EXPECT_EQ(open->width(), before.width());
        // Room made for the chip's popover, and no more than so small a popover needs.
        EXPECT_GT(open->height(), before.height()) << "the window made no room for the popover";
        EXPECT_LT(open->height(), before.height() + 400) << "the window ran on growing";
        const QImage screen = lookAtScreen();
        const QColor background = screen.pixelColor(open->left() + 2, open->bottom() - 1);
        int marked = 0;
        for (int y = open->bottom() - 3; y <= open->bottom(); ++y) {
            for (int x = open->left() + 2; x <= open->right() - 2; ++x) {
                marked += differ(screen.pixelColor(x, y), background) ? 1 : 0;
            }
        }
        EXPECT_EQ(marked, 0) << "something reaches the window's lower edge: a popover cut off";
    }

    bool waitForRequests(const std::string &method, const std::string &path, std::size_t count)
    {
        return spinUntil([&] { return fake().requestsTo(method, path).size() >= count; }, stepLimit);
    }

    bool waitForCreations(std::size_t count) { return waitForRequests("POST", "list/901/task", count); }

    // --- The steps of the road -----------------------------------------------------------

    // Opens the popover from the tray and connects with a token pasted from the clipboard.
    void signIn()
    {
        click(m_icon->center());
        ASSERT_FALSE(waitForPopover(QSize(300, 150)).isNull()) << "no popover";
        shot(QStringLiteral("sign-in"));
        // Keys typed before the popover holds the keyboard would go elsewhere.
        ASSERT_TRUE(spinUntil(popoverHasKeyboard, stepLimit)) << "the popover did not take the keyboard";
        setClipboardText(token);
        // Nothing has the keyboard yet: the first Tab takes it to the token field.
        key(QStringLiteral("Tab"));
        key(QStringLiteral("ctrl+v"));
        shot(QStringLiteral("token-pasted"));
        key(QStringLiteral("Return"));
        ASSERT_TRUE(waitForRequests("GET", "user", 1));
        // The signed-in popover is wider than the sign-in view.
        ASSERT_FALSE(waitForPopover(QSize(380, 250)).isNull()) << "the signed-in popover did not appear";
        ASSERT_TRUE(waitForRequests("GET", "team", 1));
        shot(QStringLiteral("signed-in"));
    }

    // Opens the location picker from the header, narrows it to the list and takes it.
    void chooseList()
    {
        ASSERT_FALSE(waitForPopover(QSize(380, 250)).isNull()) << "no signed-in popover";
        // The header's location button names the workspace until a list is chosen.
        ASSERT_NO_FATAL_FAILURE(press(workspaceName, QStringLiteral("push button")));
        ASSERT_TRUE(waitForRequests("GET", "space/501/list", 1));
        shot(QStringLiteral("picker"));
        type(listName.left(5));
        shot(QStringLiteral("picker-searched"));
        // From the search field to the first row, which Return takes.
        key(QStringLiteral("Tab"));
        key(QStringLiteral("Return"));
        ASSERT_TRUE(waitForRequests("GET", "list/901", 1));
        ASSERT_TRUE(waitForRequests("GET", "list/901/field", 1));
        // The picker has closed: the popover is back to the composer's size, which it has
        // again whenever the composer comes back.
        ASSERT_TRUE(spinUntil([] { return popoverGeometry() && popoverGeometry()->height() < 400; }, stepLimit));
        const std::optional<QRect> composer = settledPopoverGeometry();
        ASSERT_TRUE(composer);
        m_composer = *composer;
        shot(QStringLiteral("list-chosen"));
    }

    // Opens the focused menu chip and takes its `index`-th item (from 0) with the keyboard:
    // the menu opens with no item marked, and the first Down marks the first.
    static void chooseInMenu(int index)
    {
        key(QStringLiteral("space"));
        for (int i = 0; i <= index; ++i) {
            key(QStringLiteral("Down"));
        }
        key(QStringLiteral("Return"));
    }

    // From the description, Tab by Tab through the chips, as a person who keeps the hands on
    // the keyboard: a status, two assignees, tomorrow at nine with a reminder half an hour
    // before, a high priority, one of the space's tags and a new one.
    void setFieldsThroughChips()
    {
        key(QStringLiteral("Tab"));
        chooseInMenu(1); // "In Progress"
        key(QStringLiteral("Tab"));
        chooseInMenu(0); // Robin Baker
        chooseInMenu(1); // and Alex Kim
        shot(QStringLiteral("chips-status-assignees"));

        key(QStringLiteral("Tab"));
        const std::optional<QRect> beforeDueDate = settledPopoverGeometry();
        ASSERT_TRUE(beforeDueDate);
        key(QStringLiteral("space"));
        // The popover opens on "Today 5 PM"; "Tomorrow 9 AM" is next.
        key(QStringLiteral("Tab"));
        m_dueBefore = QDateTime::currentDateTimeUtc();
        key(QStringLiteral("space"));
        m_dueAfter = QDateTime::currentDateTimeUtc();
        // Tab walks the date field section by section (month, day, year, hours…) before
        // leaving it for "Include time", then "Remind me".
        for (int i = 0; i < dueFieldSections() + 2; ++i) {
            key(QStringLiteral("Tab"));
        }
        key(QStringLiteral("space"));
        // "Notify" appears with 15 minutes; the next choice is 30.
        key(QStringLiteral("Tab"));
        key(QStringLiteral("Down"));
        ASSERT_NO_FATAL_FAILURE(expectChipPopoverWhole(*beforeDueDate, QStringLiteral("chips-due-date")));
        key(QStringLiteral("Escape"));

        key(QStringLiteral("Tab"));
        chooseInMenu(1); // "High"
        key(QStringLiteral("Tab"));
        key(QStringLiteral("space"));
        // The popover opens on the first tag's switch.
        key(QStringLiteral("space"));
        key(QStringLiteral("Tab"));
        key(QStringLiteral("Tab"));
        type(QStringLiteral(" Leak "));
        key(QStringLiteral("Return"));
        shot(QStringLiteral("chips-tags"));
        key(QStringLiteral("Escape"));
        shot(QStringLiteral("chips-set"));
    }

    // The date field's sections with the time of day shown, in the app's locale (the same
    // environment as this test's).
    static int dueFieldSections()
    {
        const QString format = mediumDateFormat(QLocale()) + QLatin1Char(' ') + shortTimeFormat(QLocale());
        static const QRegularExpression section(QStringLiteral("'[^']*'|(d+|M+|y+|h+|H+|m+|s+|z+|AP|ap|A|a)"));
        int count = 0;
        for (auto it = section.globalMatch(format); it.hasNext();) {
            count += it.next().hasCaptured(1) ? 1 : 0;
        }
        return count;
    }

    // Name, description, the chips, Ctrl+Return; the reply is held back to see the progress.
    // The service asks the app to wait a second and send again, and the task is created.
    void composeAndCreate()
    {
        type(taskName);
        // Past the template menu to the description.
        key(QStringLiteral("Tab"));
        key(QStringLiteral("Tab"));
        type(taskDescription);
        shot(QStringLiteral("composed"));
        ASSERT_NO_FATAL_FAILURE(setFieldsThroughChips());

        m_service->rateLimitFirstCreation();
        m_service->createGate().close();
        key(QStringLiteral("ctrl+Return"));
        ASSERT_TRUE(waitForCreations(1));
        settle();
        shot(QStringLiteral("creating"));
        m_service->createGate().open();
        ASSERT_TRUE(waitForCreations(2)) << "the rate-limited creation was not sent again";
        ASSERT_TRUE(spinUntil([&] { return popoverShowsMark(greenMark); }, stepLimit)) << "no task result";
        shot(QStringLiteral("created"));
    }

    // The result opens with "Done" focused, the last of its row: Copy Link is three to its
    // left, before "Branch" and "Open in Kestrik".
    void copyLinkAndFinish(const QString &expectedLink)
    {
        key(QStringLiteral("shift+Tab"));
        key(QStringLiteral("shift+Tab"));
        key(QStringLiteral("shift+Tab"));
        key(QStringLiteral("space"));
        EXPECT_TRUE(spinUntil([&] { return clipboardText() == expectedLink; }, stepLimit))
            << "the clipboard holds " << clipboardText().toStdString();
        shot(QStringLiteral("link-copied"));
        key(QStringLiteral("Tab"));
        key(QStringLiteral("Tab"));
        key(QStringLiteral("Tab"));
        key(QStringLiteral("space"));
        ASSERT_TRUE(waitForPopoverGeometry(m_composer)) << "the composer did not come back";
        shot(QStringLiteral("done"));
    }

    // Bulk mode from the mode switch (two Shift+Tabs from the name field), three lines.
    void createInBulk()
    {
        key(QStringLiteral("shift+Tab"));
        key(QStringLiteral("shift+Tab"));
        key(QStringLiteral("space"));
        // The bulk editor is taller than the name and description.
        ASSERT_TRUE(spinUntil([&] { return popoverGeometry() && popoverGeometry() != m_composer; }, stepLimit))
            << "bulk mode did not open";
        for (const QString &line : bulkNames) {
            type(line);
            key(QStringLiteral("Return"));
        }
        shot(QStringLiteral("bulk-composed"));

        m_service->createGate().close();
        key(QStringLiteral("ctrl+Return"));
        ASSERT_TRUE(waitForCreations(3));
        settle();
        shot(QStringLiteral("bulk-creating"));
        m_service->createGate().open();
        ASSERT_TRUE(waitForCreations(5));
        ASSERT_TRUE(spinUntil([&] { return popoverShowsMark(orangeMark); }, stepLimit)) << "no bulk result";
        shot(QStringLiteral("bulk-result"));
    }

    // The bulk result opens with "Done" focused; "Retry failed" is just before it.
    void retryFailedAndFinish()
    {
        key(QStringLiteral("shift+Tab"));
        key(QStringLiteral("space"));
        ASSERT_TRUE(waitForCreations(6));
        ASSERT_TRUE(spinUntil([&] { return popoverShowsMark(greenMark) && !popoverShowsMark(orangeMark); },
                              stepLimit))
            << "no result of the retry";
        shot(QStringLiteral("retried"));
        key(QStringLiteral("space"));
        ASSERT_TRUE(waitForPopoverGeometry(m_composer)) << "the composer did not come back";
        shot(QStringLiteral("finished"));
    }

    // A picture of one plain colour saved in the home folder, for copying as a file manager
    // would; gives its path.
    QString savePictureToCopy(const QString &name, const QColor &colour)
    {
        QImage picture(120, 90, QImage::Format_RGB32);
        picture.fill(colour);
        const QString copied = m_home.filePath(name);
        EXPECT_TRUE(picture.save(copied, "PNG"));
        return copied;
    }

    inline static const QColor greenMark{0x28, 0xA7, 0x45};
    inline static const QColor orangeMark{0xF0, 0x8C, 0x00};
    inline static const QColor redMark{0xE0, 0x35, 0x2B};

    // Further settings the user chose before the launch.
    QJsonObject m_launchSettings;
    // Further environment of the app's process.
    QProcessEnvironment m_launchEnvironment;
    // The built-in chips the user has turned on before the launch.
    QJsonArray m_visibleDefaultFields{QStringLiteral("status"), QStringLiteral("assignee"), QStringLiteral("dueDate"),
                                      QStringLiteral("priority"), QStringLiteral("tags")};
    std::unique_ptr<RoadService> m_service;
    // The app's controls by their names; there before the app starts.
    NamedControls m_controls;
    QTemporaryDir m_home;
    QProcess m_app;
    std::optional<QRect> m_icon;
    QRect m_composer;
    // The clock around the press of "Tomorrow 9 AM".
    QDateTime m_dueBefore;
    QDateTime m_dueAfter;
    QDir m_shots;
    int m_shotCount = 0;
};

} // namespace kestrik::test
