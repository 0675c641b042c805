// The road of one task, end to end: the real kestrikbar binary on the test session's
// display, talking to a loopback fake of the service on the API root's port, driven with
// the pointer and the keyboard as a person would. Every step leaves a screenshot under
// the build folder (e2e-shots/) for review.

#include "platform/recording/MediaTestBed.h"
#include "testsupport/DesktopDriver.h"
#include "testsupport/DunstControl.h"
#include "testsupport/FakeNotificationServer.h"
#include "testsupport/FakeScreenshotPortal.h"
#include "testsupport/FakeKestrikService.h"
#include "testsupport/KeyringCollection.h"
#include "testsupport/RunTask.h"

#include "kestrik/AppInfo.h"
#include "support/RelativeDateText.h"
#include "support/SystemColors.h"
#include "support/WallTime.h"

#include <QDir>
#include <QFile>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QCryptographicHash>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QJsonObject>
#include <QProcess>
#include <QPainter>
#include <QProcessEnvironment>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSaveFile>
#include <QScreen>
#include <QTemporaryDir>
#include <QTimer>
#include <QUrl>
#include <QWidget>

#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <csignal>
#include <cstdlib>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <vector>

#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace std::chrono_literals;

namespace kestrik::test {

namespace {

// Generous: a 2-core machine running the sanitizer build is slow to draw and to answer.
constexpr auto stepLimit = 30s;

const QString token = QStringLiteral("ks_e2e_4f1d2c3b5a6978");
const QString listName = QStringLiteral("Maintenance");
const QString taskName = QStringLiteral("Call the plumber");
const QString taskDescription = QStringLiteral("The kitchen tap drips since Monday.");
const QStringList bulkNames{QStringLiteral("Order the spare parts"), QStringLiteral("Book the van"),
                            QStringLiteral("Tell the tenants")};
// The line the service refuses the first time.
const QString flakyName = bulkNames.at(1);

// Holds replies back until the test lets them go, so a state that lasts only as long as a
// request is in flight ("Creating …") stays on screen to be seen.
class ReplyGate
{
public:
    void close()
    {
        std::lock_guard lock(m_mutex);
        m_closed = true;
    }
    void open()
    {
        {
            std::lock_guard lock(m_mutex);
            m_closed = false;
        }
        m_changed.notify_all();
    }
    // On the fake's threads.
    void pass()
    {
        std::unique_lock lock(m_mutex);
        m_changed.wait(lock, [this] { return !m_closed; });
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_closed = false;
};

// A small, realistic account on the fake service: one user, one workspace with one space
// (with its statuses and two tags) and one list outside any folder with two members and no
// custom fields.
// Creating a task answers with its id and address; the flaky line fails the first time, and
// when asked, the rate limit turns the very first creation away (429, "Retry-After: 1").
class RoadService
{
public:
    explicit RoadService(int port)
        : m_fake(port)
    {
        m_fake.on("GET", "user",
                  FakeReply::json(R"({"user":{"id":7001,"username":"Robin Baker","email":"robin@example.com",)"
                                  R"("color":"#7b68ee","initials":"RB"}})"));
        m_fake.on("GET", "team",
                  FakeReply::json(R"({"teams":[{"id":"301","name":"Baker Property","color":"#40bc86"}]})"));
        m_fake.on("GET", "team/301/space",
                  FakeReply::json(R"({"spaces":[{"id":"501","name":"Operations","archived":false,"statuses":[)"
                                  R"({"status":"to do","color":"#d3d3d3","type":"open"},)"
                                  R"({"status":"in progress","color":"#4194f6","type":"custom"},)"
                                  R"({"status":"complete","color":"#6bc950","type":"closed"}]}]})"));
        m_fake.on("GET", "space/501/folder", FakeReply::json(R"({"folders":[]})"));
        m_fake.on("GET", "space/501/list",
                  FakeReply::json(R"({"lists":[{"id":"901","name":"Maintenance","archived":false}]})"));
        m_fake.on("GET", "list/901",
                  FakeReply::json(R"({"id":"901","name":"Maintenance","statuses":[)"
                                  R"({"status":"to do","color":"#d3d3d3","type":"open"},)"
                                  R"({"status":"in progress","color":"#4194f6","type":"custom"},)"
                                  R"({"status":"complete","color":"#6bc950","type":"closed"}]})"));
        m_fake.on("GET", "list/901/member",
                  FakeReply::json(R"({"members":[{"id":7001,"username":"Robin Baker","email":"robin@example.com"},)"
                                  R"({"id":7002,"username":"Alex Kim","email":"alex@example.com"}]})"));
        m_fake.on("GET", "space/501/tag", FakeReply::json(R"({"tags":[{"name":"plumbing"},{"name":"urgent"}]})"));
        m_fake.on("GET", "list/901/field", FakeReply::json(R"({"fields":[]})"));
        m_fake.on("GET", "team/301/task", FakeReply::json(R"({"tasks":[],"last_page":true})"));
        m_fake.onHandler("POST", "list/901/task", [this](const RecordedRequest &request) { return create(request); });
    }

    ~RoadService()
    {
        // A held reply would keep the fake's thread from ending.
        m_gate.open();
        m_fake.stop();
    }

    [[nodiscard]] FakeKestrikService &fake() { return m_fake; }
    [[nodiscard]] ReplyGate &createGate() { return m_gate; }

    [[nodiscard]] static QString taskURL(const QString &id)
    {
        return QStringLiteral("https://app.kestrik.example/t/") + id;
    }

    // The names of the task creations received, in order.
    [[nodiscard]] QStringList createdNames() const
    {
        QStringList names;
        for (const RecordedRequest &request : m_fake.requestsTo("POST", "list/901/task")) {
            names << bodyOf(request).value(QStringLiteral("name")).toString();
        }
        return names;
    }

    // The service refuses the first creation of `name` too, as it does the flaky line's.
    void refuseOnce(const QString &name) { refuse(name, 1); }

    // The service refuses the next `times` creations of `name`, as while it is down.
    void refuse(const QString &name, int times)
    {
        std::lock_guard lock(m_mutex);
        m_refusals[name] = times;
    }

    // Answers the first creation with 429 and "Retry-After: 1".
    void rateLimitFirstCreation()
    {
        std::lock_guard lock(m_mutex);
        m_rateLimitFirst = true;
    }

    // When the rate limit turned the first creation away.
    [[nodiscard]] std::optional<std::chrono::steady_clock::time_point> rateLimitedAt()
    {
        std::lock_guard lock(m_mutex);
        return m_rateLimitedAt;
    }

    [[nodiscard]] static QJsonObject bodyOf(const RecordedRequest &request)
    {
        return QJsonDocument::fromJson(QByteArray::fromStdString(request.body)).object();
    }

    // The id of the last task created under `name`; empty when none was.
    [[nodiscard]] QString idOf(const QString &name)
    {
        std::lock_guard lock(m_mutex);
        const auto found = m_ids.find(name);
        return found != m_ids.end() ? found->second : QString();
    }

private:
    FakeReply create(const RecordedRequest &request)
    {
        m_gate.pass();
        const QString name = bodyOf(request).value(QStringLiteral("name")).toString();
        std::lock_guard lock(m_mutex);
        if (m_rateLimitFirst && !m_rateLimitedAt) {
            m_rateLimitedAt = std::chrono::steady_clock::now();
            return FakeReply::json(R"({"err":"Rate limit reached","ECODE":"APP_002"})", 429)
                .withHeader("Retry-After", "1");
        }
        if (const auto refusal = m_refusals.find(name); refusal != m_refusals.end() && refusal->second > 0) {
            --refusal->second;
            return FakeReply::json(R"({"err":"Internal error, try again","ECODE":"TASK_500"})", 500);
        }
        const QString id = QStringLiteral("86e2%1").arg(++m_lastTask, 4, 10, QLatin1Char('0'));
        m_ids[name] = id;
        QJsonObject task{{QStringLiteral("id"), id},
                         {QStringLiteral("name"), name},
                         {QStringLiteral("url"), taskURL(id)},
                         {QStringLiteral("status"), QJsonObject{{QStringLiteral("status"), QStringLiteral("to do")}}}};
        return FakeReply::json(QJsonDocument(task).toJson(QJsonDocument::Compact).toStdString());
    }

    FakeKestrikService m_fake;
    ReplyGate m_gate;
    std::mutex m_mutex;
    int m_lastTask = 0;
    bool m_rateLimitFirst = false;
    std::optional<std::chrono::steady_clock::time_point> m_rateLimitedAt;
    std::map<QString, int> m_refusals{{flakyName, 1}};
    std::map<QString, QString> m_ids;
};

QRect windowGeometry(const QString &id)
{
    const QString shell = DesktopDriver::run(QStringLiteral("xdotool"),
                                             {QStringLiteral("getwindowgeometry"), QStringLiteral("--shell"), id});
    const auto value = [&shell](const char *key) {
        const auto match = QRegularExpression(QString::fromLatin1(key) + QStringLiteral("=(-?\\d+)")).match(shell);
        return match.hasMatch() ? match.captured(1).toInt() : -1;
    };
    return {value("X"), value("Y"), value("WIDTH"), value("HEIGHT")};
}

// The largest visible window of the app but the settings window: the popover while it is
// open (the tray icon is the other one).
std::optional<QRect> popoverGeometry()
{
    std::optional<QRect> largest;
    const QStringList ids = DesktopDriver::run(QStringLiteral("xdotool"),
                                               {QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                                                QStringLiteral("--classname"), QStringLiteral("kestrikbar")})
                                .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    for (const QString &id : ids) {
        if (DesktopDriver::run(QStringLiteral("xdotool"), {QStringLiteral("getwindowname"), id}).trimmed()
            == QLatin1String("KestrikBar Settings")) {
            continue;
        }
        const QRect rect = windowGeometry(id);
        if (rect.width() >= 150 && rect.height() >= 100 && (!largest || rect.height() > largest->height())) {
            largest = rect;
        }
    }
    return largest;
}

// Whether the window with the keyboard focus is the open popover.
bool popoverHasKeyboard()
{
    const QString focused = DesktopDriver::run(QStringLiteral("xdotool"),
                                               {QStringLiteral("getwindowfocus"), QStringLiteral("-f")})
                                .trimmed();
    const std::optional<QRect> popover = popoverGeometry();
    return !focused.isEmpty() && popover && windowGeometry(focused) == *popover;
}

QString clipboardText()
{
    return DesktopDriver::run(QStringLiteral("xclip"),
                              {QStringLiteral("-o"), QStringLiteral("-selection"), QStringLiteral("clipboard")});
}

// Offers the address of the file at `path` on the clipboard, as a file manager's copy does.
void offerFileOnClipboard(const QString &path)
{
    QProcess xclip;
    xclip.start(QStringLiteral("xclip"),
                {QStringLiteral("-selection"), QStringLiteral("clipboard"), QStringLiteral("-t"),
                 QStringLiteral("text/uri-list")});
    xclip.waitForStarted();
    xclip.write(QUrl::fromLocalFile(path).toEncoded() + "\r\n");
    xclip.closeWriteChannel();
    xclip.waitForFinished(10000);
}

// Puts `text` on the clipboard as another program would. xclip stays behind to serve it
// until something else takes the clipboard.
void setClipboardText(const QString &text)
{
    QProcess xclip;
    xclip.start(QStringLiteral("xclip"), {QStringLiteral("-selection"), QStringLiteral("clipboard")});
    xclip.waitForStarted();
    xclip.write(text.toUtf8());
    xclip.closeWriteChannel();
    xclip.waitForFinished(10000);
}

} // namespace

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
    static void settle() { spinUntil([] { return false; }, 150ms); }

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
        const QRect popover = waitForPopover(QSize(380, 250));
        // The location button fills the header's left part.
        click(popover.topLeft() + QPoint(60, 22));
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

TEST_F(RoadOfOneTask, OneTaskThenThreeInBulkWithARetry)
{
    // The desktop's notification service, which the reminder asked for on the way needs.
    FakeNotificationServer notifications(
        QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("road-notifications")));
    ASSERT_TRUE(notifications.start()) << "the session bus has a notification service already";
    ASSERT_NO_FATAL_FAILURE(signIn());
    ASSERT_NO_FATAL_FAILURE(chooseList());
    ASSERT_NO_FATAL_FAILURE(composeAndCreate());
    ASSERT_NO_FATAL_FAILURE(copyLinkAndFinish(RoadService::taskURL(QStringLiteral("86e20001"))));
    ASSERT_NO_FATAL_FAILURE(createInBulk());
    ASSERT_NO_FATAL_FAILURE(retryFailedAndFinish());

    // What the service saw: every request with the pasted token, the one task (sent again a
    // second after the rate limit turned it away) with its description and the chips'
    // values, the three lines in order, then only the line that failed.
    const std::vector<RecordedRequest> requests = fake().requests();
    ASSERT_FALSE(requests.empty());
    for (const RecordedRequest &request : requests) {
        EXPECT_EQ(request.header("Authorization").value_or("(none)"), token.toStdString())
            << request.method << " " << request.path;
    }
    EXPECT_EQ(m_service->createdNames(),
              (QStringList{taskName, taskName, bulkNames.at(0), bulkNames.at(1), bulkNames.at(2), flakyName}));
    const std::vector<RecordedRequest> creations = fake().requestsTo("POST", "list/901/task");
    ASSERT_EQ(creations.size(), 6u);
    EXPECT_EQ(creations[0].body, creations[1].body) << "the same request, sent again";
    ASSERT_TRUE(m_service->rateLimitedAt());
    // A second after the 429 left the fake (a little less, for the clocks' grain).
    EXPECT_GE(creations[1].receivedAt - *m_service->rateLimitedAt(), 950ms) << "Retry-After was not waited out";
    const QJsonObject first = RoadService::bodyOf(creations.front());
    EXPECT_EQ(first.value(QStringLiteral("markdown_description")).toString(), taskDescription);
    // The chips' values, as the service takes them: the status as the list names it, user
    // ids, milliseconds of tomorrow 09:00 on this machine's clock with its time of day, the
    // priority's number and the tag names in order.
    EXPECT_EQ(first.value(QStringLiteral("status")).toString(), QStringLiteral("in progress"));
    EXPECT_EQ(first.value(QStringLiteral("assignees")).toArray(), (QJsonArray{7001, 7002}));
    const QTimeZone zone = QTimeZone::systemTimeZone();
    const qint64 dueDate = first.value(QStringLiteral("due_date")).toInteger();
    EXPECT_TRUE(dueDate == momentAtHour(9, 1, m_dueBefore, zone).toMSecsSinceEpoch()
                || dueDate == momentAtHour(9, 1, m_dueAfter, zone).toMSecsSinceEpoch())
        << dueDate;
    EXPECT_EQ(first.value(QStringLiteral("due_date_time")), QJsonValue(true));
    EXPECT_EQ(first.value(QStringLiteral("priority")), QJsonValue(2));
    EXPECT_EQ(first.value(QStringLiteral("tags")).toArray(), (QJsonArray{QStringLiteral("leak"), QStringLiteral("plumbing")}));
    for (std::size_t i = 2; i < creations.size(); ++i) {
        EXPECT_FALSE(RoadService::bodyOf(creations[i]).contains(QStringLiteral("markdown_description")));
    }
    for (const RecordedRequest &creation : creations) {
        EXPECT_EQ(creation.header("Content-Type").value_or(""), "application/json");
    }
}

// Attachments on the road: a file pasted into the composer shows in the strip, is taken out
// with its button, pasted again, saved to disk from its menu, and goes with the task to an
// external store (its secrets in the session's secret store, its endpoint the fake's port),
// whose address the task's description links. Cloudflare R2 unless a test picks another.
class AttachmentRoad : public RoadOfOneTask
{
protected:
    // The store a user chose before this launch: the settings file, the secret store's
    // items, and how the store (played by the fake) answers.
    struct ChosenStore
    {
        QByteArray settings;
        std::vector<std::pair<QString, QString>> secrets;
        FakeHandler answer;
    };

    virtual ChosenStore chosenStore() const
    {
        return {R"({"storageProvider":"cloudflareR2","cloudflareR2AccountID":"acc9",)"
                R"("cloudflareR2Bucket":"media","cloudflareR2PublicURLBase":"https://files.example/"})",
                {{QStringLiteral("cloudflare-r2-access-key"), QStringLiteral("AKROAD")},
                 {QStringLiteral("cloudflare-r2-secret-key"), QStringLiteral("road-secret")}},
                [](const RecordedRequest &request) {
                    return request.method == "PUT" ? FakeReply::json("", 200) : FakeReply::json(R"({"err":"no"})", 404);
                }};
    }

    void SetUp() override
    {
        const ChosenStore store = chosenStore();
        ASSERT_NO_FATAL_FAILURE(writeSettings(store.settings));
        for (const auto &[account, secret] : store.secrets) {
            ASSERT_NO_FATAL_FAILURE(storeSecret(account, secret));
        }

        // A picture of one plain colour, easy to find on screen.
        QImage picture(120, 90, QImage::Format_RGB32);
        picture.fill(pictureColor);
        m_picture = m_home.filePath(QStringLiteral("Site photo.png"));
        ASSERT_TRUE(picture.save(m_picture, "PNG"));
        RoadOfOneTask::SetUp();
    }

    void scriptService() override { fake().onAnything(chosenStore().answer); }

    void TearDown() override
    {
        RoadOfOneTask::TearDown();
        for (const auto &[account, secret] : chosenStore().secrets) {
            clearSecret(account);
        }
    }

    // Offers the picture's file address on the clipboard, as a file manager's copy does,
    // and pastes it into the open popover.
    void pastePicture()
    {
        offerFileOnClipboard(m_picture);
        key(QStringLiteral("ctrl+v"));
    }

    std::optional<QRect> thumbnailOnScreen() { return thumbnailOnScreenOf(pictureColor); }
    std::optional<QRect> waitForThumbnail() { return waitForThumbnailOf(pictureColor); }

    inline static const QColor pictureColor{0xC8, 0x1E, 0xB4};
    QString m_picture;
};

TEST_F(AttachmentRoad, APastedFileIsShownRemovedSavedAndLinkedFromR2)
{
    ASSERT_NO_FATAL_FAILURE(signIn());
    ASSERT_NO_FATAL_FAILURE(chooseList());

    pastePicture();
    std::optional<QRect> thumbnail = waitForThumbnail();
    ASSERT_TRUE(thumbnail) << "the pasted picture did not show in the strip";
    shot(QStringLiteral("attachment-pasted"));
    // The remove button sits on the thumbnail's top-trailing corner.
    click(QPoint(thumbnail->right() - 8, thumbnail->top() + 8));
    ASSERT_TRUE(waitForPopoverGeometry(m_composer)) << "the strip did not go";
    EXPECT_FALSE(thumbnailOnScreen());
    shot(QStringLiteral("attachment-removed"));

    pastePicture();
    thumbnail = waitForThumbnail();
    ASSERT_TRUE(thumbnail) << "the picture did not come back";
    type(taskName);

    // Save to Disk… from the thumbnail's menu, into a folder of the test's own.
    const QString saved = m_home.filePath(QStringLiteral("copy of photo.png"));
    DesktopDriver::click(thumbnail->center(), 3);
    settle();
    shot(QStringLiteral("attachment-menu"));
    key(QStringLiteral("Down"));
    key(QStringLiteral("Return"));
    ASSERT_TRUE(spinUntil(
        [] {
            return !DesktopDriver::run(QStringLiteral("xdotool"),
                                       {QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--name"),
                                        QStringLiteral("^Save$")})
                        .trimmed()
                        .isEmpty();
        },
        stepLimit))
        << "no save dialog";
    settle();
    shot(QStringLiteral("save-dialog"));
    key(QStringLiteral("ctrl+a"));
    type(saved);
    key(QStringLiteral("Return"));
    ASSERT_TRUE(spinUntil([&] { return QFile::exists(saved); }, stepLimit)) << "no copy saved";
    QFile copy(saved);
    QFile original(m_picture);
    ASSERT_TRUE(copy.open(QIODevice::ReadOnly) && original.open(QIODevice::ReadOnly));
    EXPECT_EQ(copy.readAll(), original.readAll());

    // Back to the popover (the dialog may have closed it) and create the task.
    if (!spinUntil([] { return popoverGeometry().has_value(); }, 2s)) {
        click(m_icon->center());
    }
    ASSERT_TRUE(spinUntil(popoverHasKeyboard, stepLimit)) << "the popover did not take the keyboard back";
    key(QStringLiteral("ctrl+Return"));
    ASSERT_TRUE(waitForCreations(1));
    shot(QStringLiteral("attachment-created"));

    std::vector<RecordedRequest> objects;
    for (const RecordedRequest &request : fake().requests()) {
        if (request.method == "PUT") {
            objects.push_back(request);
        }
    }
    ASSERT_EQ(objects.size(), 1u);
    const RecordedRequest &object = objects.front();
    const auto key = QRegularExpression(QStringLiteral("^/media/([0-9A-F-]{36}-Site%20photo\\.png)$"))
                         .match(QString::fromStdString(object.target));
    ASSERT_TRUE(key.hasMatch()) << object.target;
    original.seek(0);
    EXPECT_EQ(QByteArray::fromStdString(object.body), original.readAll());
    EXPECT_EQ(object.header("Content-Type").value_or(""), "image/png");
    EXPECT_TRUE(QByteArray::fromStdString(object.header("Authorization").value_or(""))
                    .startsWith("AWS4-HMAC-SHA256 Credential=AKROAD/"));
    EXPECT_EQ(object.header("Authorization")->find("road-secret"), std::string::npos);

    const std::vector<RecordedRequest> creations = fake().requestsTo("POST", "list/901/task");
    EXPECT_EQ(RoadService::bodyOf(creations.front()).value(QStringLiteral("markdown_description")).toString(),
              QStringLiteral("[Site photo.png](https://files.example/") + key.captured(1) + QStringLiteral(")"));
    EXPECT_TRUE(fake().requestsTo("POST", "task/86e20001/attachment").empty()) << "the file went to R2 only";
}

// A launch with an account already signed in: its settings file names it active with the
// list it used last, and its token waits in the session's secret store, as after an
// earlier run.
class RoadOfOneTaskSignedIn : public RoadOfOneTask
{
protected:
    static constexpr int manyLists = 30;

    // Entry `entry` of the tray icon's menu, counted from 1: "New Task", "Record Screen…",
    // "Settings…".
    void chooseInTrayMenu(int entry)
    {
        DesktopDriver::click(m_icon->center(), 3);
        settle();
        for (int i = 0; i < entry; ++i) {
            key(QStringLiteral("Down"));
        }
        key(QStringLiteral("Return"));
    }

    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(writeSettings(
            R"({"accounts":[{"id":7001,"displayName":"Robin Baker","email":"robin@example.com",)"
            R"("color":"#7b68ee","initials":"RB"}],"activeAccountID":7001,"preferredWorkspaceID":"301",)"
            R"("lastLocation":{"workspaceID":"301","listID":"901","listName":"Maintenance",)"
            R"("pathDescription":"Operations"}})"));
        ASSERT_NO_FATAL_FAILURE(storeSecret(QStringLiteral("kestrik-token-7001"), token));
        RoadOfOneTask::SetUp();
    }

    void TearDown() override
    {
        RoadOfOneTask::TearDown();
        clearSecret(QStringLiteral("kestrik-token-7001"));
    }

    // Opens the popover once the launch has signed the stored account in and reopened its
    // last list; gives the popover's geometry, null when it did not open.
    QRect openPopoverWhenSignedIn()
    {
        if (!waitForRequests("GET", "user", 1) || !waitForRequests("GET", "list/901/field", 1)) {
            return {};
        }
        click(m_icon->center());
        return waitForPopover(QSize(380, 150));
    }

    // Where the open popover shows a mark of `color` (a result's symbol).
    std::optional<QRect> markOnScreen(const QColor &color) const
    {
        const QRect found = popoverPixelsWhere([&](const QColor &pixel) { return !differ(pixel, color); });
        return found.width() >= 20 && found.height() >= 20 ? std::optional<QRect>(found) : std::nullopt;
    }

    // The buttons of the row at the foot of the open popover, left to right, each as its
    // lower edge: the lowest line along which something is drawn for 40 pixels and more
    // (text is never drawn that long without a gap, and nothing stands below the row).
    std::vector<QRect> buttonRowAtTheFoot()
    {
        const std::optional<QRect> popover = popoverGeometry();
        if (!popover) {
            return {};
        }
        const QImage screen = lookAtScreen();
        for (int y = popover->bottom() - 3; y > popover->top() + 100; --y) {
            const QColor background = screen.pixelColor(popover->left() + 3, y);
            std::vector<QRect> edges;
            int start = -1;
            for (int x = popover->left() + 3; x <= popover->right() - 2; ++x) {
                const bool drawn = x < popover->right() - 2 && differ(screen.pixelColor(x, y), background);
                if (drawn && start < 0) {
                    start = x;
                } else if (!drawn && start >= 0) {
                    if (x - start >= 40) {
                        edges.emplace_back(start, y, x - start, 1);
                    }
                    start = -1;
                }
            }
            if (!edges.empty()) {
                return edges;
            }
        }
        return {};
    }

    // Enough lists that the picker scrolls; they sort after "Maintenance".
    void scriptService() override
    {
        std::string lists = R"({"lists":[{"id":"901","name":"Maintenance","archived":false})";
        for (int i = 1; i <= manyLists; ++i) {
            lists += QStringLiteral(R"(,{"id":"95%1","name":"Project %1","archived":false})")
                         .arg(i, 2, 10, QLatin1Char('0'))
                         .toStdString();
        }
        fake().on("GET", "space/501/list", FakeReply::json(lists + "]}"));
    }
};

TEST_F(RoadOfOneTaskSignedIn, ThePickerFitsAndScrollsToItsLastList)
{
    // The stored token is checked at launch, with no one at the keyboard, and the last
    // list reopened with its chips.
    ASSERT_TRUE(waitForRequests("GET", "user", 1));
    ASSERT_TRUE(waitForRequests("GET", "list/901/field", 1));
    click(m_icon->center());
    const QRect popover = waitForPopover(QSize(380, 150));
    ASSERT_FALSE(popover.isNull()) << "no signed-in popover";
    shot(QStringLiteral("signed-in-at-launch"));

    click(popover.topLeft() + QPoint(60, 22));
    // The popover grows to hold the picker, which is 400 high.
    ASSERT_TRUE(spinUntil([] { return popoverGeometry() && popoverGeometry()->height() >= 400; }, stepLimit))
        << "the popover did not grow for the picker";
    ASSERT_TRUE(settledPopoverGeometry());
    shot(QStringLiteral("picker"));

    // From the search field into the rows, and down to the last one with the keyboard.
    key(QStringLiteral("Tab"));
    key(QStringLiteral("End"));
    shot(QStringLiteral("picker-last-list"));
    key(QStringLiteral("Return"));
    ASSERT_TRUE(waitForRequests("GET", QStringLiteral("list/95%1").arg(manyLists).toStdString(), 1))
        << "the last list was not the one chosen";
    ASSERT_TRUE(spinUntil([] { return popoverGeometry() && popoverGeometry()->height() < 400; }, stepLimit));
    shot(QStringLiteral("last-list-chosen"));
}

// Keys meant for a new task never press a button of the last result, whichever way the
// popover comes back to it: closed on a created task's result, it is opened again with the
// compose shortcut, the tray icon or the tray menu's "New Task", or it stays open on the
// result. The words typed after a click where the name field is become the next task's
// name, and nothing goes to the browser.
TEST_F(RoadOfOneTaskSignedIn, TypingAfterAResultGoesIntoTheNextTask)
{
    ASSERT_FALSE(openPopoverWhenSignedIn().isNull()) << "no signed-in popover";
    ASSERT_TRUE(spinUntil(popoverHasKeyboard, stepLimit)) << "the popover did not take the keyboard";
    type(taskName);
    key(QStringLiteral("ctrl+Return"));
    ASSERT_TRUE(waitForCreations(1));
    ASSERT_TRUE(spinUntil([&] { return popoverShowsMark(greenMark); }, stepLimit)) << "no task result";
    shot(QStringLiteral("created"));

    struct Road
    {
        const char *what;
        // Opens the popover again once it has closed on the result; none: it stays open.
        std::function<void()> reopen;
        QString words;
    };
    const std::vector<Road> roads{
        {"the compose shortcut", [] { key(QStringLiteral("alt+shift+space")); }, QStringLiteral("a b")},
        {"the tray icon", [this] { click(m_icon->center()); }, QStringLiteral("c d")},
        {"the tray menu's New Task", [this] { chooseInTrayMenu(1); },
         QStringLiteral("e f")},
        {"the result left open", {}, QStringLiteral("g h")},
    };
    QStringList expected{taskName};
    for (const Road &road : roads) {
        SCOPED_TRACE(road.what);
        const QString step =
            QString::fromLatin1(road.what).remove(QLatin1Char('\'')).replace(QLatin1Char(' '), QLatin1Char('-'));
        if (road.reopen) {
            key(QStringLiteral("Escape"));
            ASSERT_TRUE(spinUntil([] { return !popoverGeometry().has_value(); }, stepLimit));
            road.reopen();
            ASSERT_FALSE(waitForPopover(QSize(380, 150)).isNull()) << "no popover";
            ASSERT_TRUE(spinUntil(popoverHasKeyboard, stepLimit)) << "the popover did not take the keyboard";
        }
        const std::optional<QRect> popover = settledPopoverGeometry();
        ASSERT_TRUE(popover);
        shot(step + QStringLiteral("-opened"));
        // Where the composer's name field is, right under the tabs.
        click(popover->topLeft() + QPoint(120, 104));
        type(road.words);
        shot(step + QStringLiteral("-typed"));
        key(QStringLiteral("ctrl+Return"));
        expected << road.words;
        ASSERT_TRUE(waitForCreations(static_cast<std::size_t>(expected.size()))) << "no task created";
        EXPECT_EQ(m_service->createdNames().constLast(), road.words);
        ASSERT_TRUE(spinUntil([&] { return popoverShowsMark(greenMark); }, stepLimit)) << "no task result";
    }
    EXPECT_EQ(m_service->createdNames(), expected);
    EXPECT_EQ(openedAddresses(), QStringList()) << "an address went to the browser";
}

// How the popover comes back to the task the user left it on: it stays open, or it is
// closed with Escape and opened again.
enum class Reopen { stays, composeShortcut, trayIcon, trayMenuNewTask };

// The next task typed while the last one is still on its way or has failed, after a
// signed-in launch. A file sent with a task waits at the upload gate before it is answered.
class NextTaskRoad : public RoadOfOneTaskSignedIn
{
protected:
    void SetUp() override
    {
        QImage picture(64, 48, QImage::Format_RGB32);
        picture.fill(QColor(0x30, 0x60, 0x90));
        m_file = m_home.filePath(QStringLiteral("Meter reading.png"));
        ASSERT_TRUE(picture.save(m_file, "PNG"));
        RoadOfOneTaskSignedIn::SetUp();
    }

    void TearDown() override
    {
        // A held reply would keep the fake from stopping.
        m_uploadGate.open();
        RoadOfOneTaskSignedIn::TearDown();
    }

    void scriptService() override
    {
        RoadOfOneTaskSignedIn::scriptService();
        fake().onAnything([this](const RecordedRequest &request) {
            if (request.method == "POST" && isUpload(request)) {
                m_uploadGate.pass();
                return FakeReply::json(R"({"id":"att-1","title":"reading.png"})");
            }
            return FakeReply::json(R"({"err":"Route not found","ECODE":"APP_404"})", 404);
        });
    }

    static bool isUpload(const RecordedRequest &request)
    {
        return QString::fromStdString(request.path).endsWith(QStringLiteral("/attachment"));
    }

    [[nodiscard]] std::size_t uploadsReceived() const
    {
        const std::vector<RecordedRequest> requests = m_service->fake().requests();
        return static_cast<std::size_t>(std::count_if(requests.begin(), requests.end(), isUpload));
    }

    [[nodiscard]] std::size_t creations() const { return m_service->createdNames().size(); }

    // The names of the tasks created, in order, as one readable line.
    [[nodiscard]] std::string createdNames() const { return names(m_service->createdNames()); }
    [[nodiscard]] static std::string names(const QStringList &list)
    {
        return list.join(QStringLiteral(" | ")).toStdString();
    }

    // Opens the popover holding the keyboard once the launch has signed in; gives the
    // composer's geometry.
    QRect openComposer()
    {
        if (openPopoverWhenSignedIn().isNull() || !spinUntil(popoverHasKeyboard, stepLimit)) {
            return {};
        }
        return settledPopoverGeometry().value_or(QRect());
    }

    // Types `text` at a person's pace, 120 ms a key.
    static void typeAtAPersonsPace(const QString &text)
    {
        DesktopDriver::run(QStringLiteral("xdotool"),
                           {QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("120"), text});
        settle();
    }

    // Closes the popover with Escape and opens it again `how`, holding the keyboard; nothing
    // when it stays open.
    void closeAndReopen(Reopen how)
    {
        if (how == Reopen::stays) {
            return;
        }
        key(QStringLiteral("Escape"));
        ASSERT_TRUE(spinUntil([] { return !popoverGeometry().has_value(); }, stepLimit)) << "the popover stayed";
        switch (how) {
        case Reopen::stays: break;
        case Reopen::composeShortcut: key(QStringLiteral("alt+shift+space")); break;
        case Reopen::trayIcon: click(m_icon->center()); break;
        case Reopen::trayMenuNewTask: chooseInTrayMenu(1); break;
        }
        ASSERT_FALSE(waitForPopover(QSize(380, 150)).isNull()) << "no popover";
        ASSERT_TRUE(spinUntil(popoverHasKeyboard, stepLimit)) << "the popover did not take the keyboard";
    }

    QString m_file;
    ReplyGate m_uploadGate;
};

struct OnItsWay
{
    const char *name;
    // The task waits for its file's upload; else for its creation's answer.
    bool withFile;
    // The keys follow Ctrl+Return in one go, before the app has drawn anything.
    bool atOnce;
    Reopen reopen;
    const char *task;
    const char *words;
};

void PrintTo(const OnItsWay &road, std::ostream *out)
{
    *out << road.name;
}

class NextTaskWhileOnItsWay : public NextTaskRoad, public ::testing::WithParamInterface<OnItsWay>
{
};

// Keys typed while a task is still on its way are the next task's: right after Ctrl+Return,
// at once or at a person's pace while "Creating …" shows, and after the popover is opened
// again on a task whose file is still uploading, by the compose shortcut, the tray icon or
// the tray menu's "New Task". No key presses "Create New Task" or opens the list picker:
// the first sends the task on in the background, whose result is then notified as any
// background task's, and the whole typed name reaches the service.
TEST_P(NextTaskWhileOnItsWay, TheTypedKeysBeginTheNextTask)
{
    const OnItsWay &road = GetParam();
    const QString task = QString::fromUtf8(road.task);
    const QString words = QString::fromUtf8(road.words);
    FakeNotificationServer notifications(
        QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("road-notifications")));
    ASSERT_TRUE(notifications.start()) << "the session bus has a notification service already";
    const QRect composer = openComposer();
    ASSERT_FALSE(composer.isNull()) << "no signed-in popover with the keyboard";

    if (road.withFile) {
        offerFileOnClipboard(m_file);
        key(QStringLiteral("ctrl+v"));
        ASSERT_TRUE(
            spinUntil([&] { return popoverGeometry() && popoverGeometry()->height() > composer.height(); }, stepLimit))
            << "the file did not join the task";
        m_uploadGate.close();
    } else {
        m_service->createGate().close();
    }
    type(task);
    if (road.atOnce) {
        DesktopDriver::run(QStringLiteral("xdotool"),
                           {QStringLiteral("key"), QStringLiteral("ctrl+Return"), QStringLiteral("type"),
                            QStringLiteral("--delay"), QStringLiteral("20"), words});
        settle();
    } else {
        key(QStringLiteral("ctrl+Return"));
        ASSERT_TRUE(waitForCreations(1));
        if (road.withFile) {
            ASSERT_TRUE(spinUntil([&] { return uploadsReceived() == 1; }, stepLimit)) << "no upload";
        }
        settle();
        shot(QStringLiteral("on-its-way"));
        ASSERT_NO_FATAL_FAILURE(closeAndReopen(road.reopen));
        typeAtAPersonsPace(words);
    }
    shot(QStringLiteral("typed"));
    // The composer alone: no key opened the list picker, which the popover grows for.
    EXPECT_EQ(settledPopoverGeometry(), composer) << "the popover is not the composer's size";
    EXPECT_EQ(creations(), 1U);

    // The task goes on in the background, and its result comes as a notification.
    m_service->createGate().open();
    m_uploadGate.open();
    EXPECT_TRUE(spinUntil(
        [&] {
            return std::any_of(notifications.notifications.begin(), notifications.notifications.end(),
                               [&](const FakeNotificationServer::Notification &shown) {
                                   return shown.summary == task && shown.body == QLatin1String("Task created");
                               });
        },
        stepLimit))
        << "the task sent on was not notified";

    key(QStringLiteral("ctrl+Return"));
    ASSERT_TRUE(waitForCreations(2)) << "the next task was not created";
    EXPECT_EQ(createdNames(), names({task, words}));
    ASSERT_TRUE(spinUntil([&] { return popoverShowsMark(greenMark); }, stepLimit)) << "no task result";
    shot(QStringLiteral("next-created"));
    EXPECT_EQ(uploadsReceived(), road.withFile ? 1U : 0U);
    EXPECT_EQ(openedAddresses(), QStringList()) << "an address went to the browser";
}

INSTANTIATE_TEST_SUITE_P(
    Roads, NextTaskWhileOnItsWay,
    ::testing::Values(
        OnItsWay{"TypingOnAtOnceAfterCtrlReturn", false, true, Reopen::stays, "Read the meters", "Next task"},
        OnItsWay{"TypingOntoCreating", false, false, Reopen::stays, "Order the fuses", "book the electrician"},
        OnItsWay{"TheComposeShortcutDuringAnUpload", true, false, Reopen::composeShortcut, "Site visit one",
                 "call the roofer"},
        OnItsWay{"TheTrayIconDuringAnUpload", true, false, Reopen::trayIcon, "Site visit two", "fix the gate"},
        OnItsWay{"NewTaskDuringAnUpload", true, false, Reopen::trayMenuNewTask, "Site visit three",
                 "sweep the yard"}),
    [](const ::testing::TestParamInfo<OnItsWay> &info) { return std::string(info.param.name); });

struct AfterAFailure
{
    const char *name;
    Reopen reopen;
};

void PrintTo(const AfterAFailure &road, std::ostream *out)
{
    *out << road.name;
}

class NextTaskAfterAFailure : public NextTaskRoad, public ::testing::WithParamInterface<AfterAFailure>
{
};

// Keys typed on "Couldn't create task" are the next task's: on the failure as it shows, and
// after the popover is opened again on it by the compose shortcut, the tray icon or the tray
// menu's "New Task". No key presses "Retry" or opens the list picker: the first leaves the
// failure with its Retry to the banner and begins the next task, whose whole name reaches
// the service, and the banner's Retry then sends the failed task again.
TEST_P(NextTaskAfterAFailure, TheTypedKeysBeginTheNextTaskAndTheBannerKeepsTheRetry)
{
    const QString task = QStringLiteral("Check the boiler");
    const QString words = QStringLiteral("next task");
    ASSERT_FALSE(openComposer().isNull()) << "no signed-in popover with the keyboard";

    m_service->refuseOnce(task);
    type(task);
    key(QStringLiteral("ctrl+Return"));
    ASSERT_TRUE(waitForCreations(1));
    ASSERT_TRUE(spinUntil([&] { return popoverShowsMark(redMark); }, stepLimit)) << "no failure shown";
    shot(QStringLiteral("failed"));
    ASSERT_NO_FATAL_FAILURE(closeAndReopen(GetParam().reopen));
    ASSERT_TRUE(popoverShowsMark(redMark)) << "the failure did not stay";

    typeAtAPersonsPace(words);
    shot(QStringLiteral("typed"));
    const std::optional<QRect> typedOn = settledPopoverGeometry();
    ASSERT_TRUE(typedOn);
    EXPECT_EQ(creations(), 1U) << "a key sent the failed task again";

    key(QStringLiteral("ctrl+Return"));
    ASSERT_TRUE(waitForCreations(2)) << "the next task was not created";
    EXPECT_EQ(createdNames(), names({task, words}));
    // Its result, under the banner that keeps the failure.
    ASSERT_TRUE(spinUntil([&] { return popoverShowsMark(greenMark); }, stepLimit)) << "no task result";
    EXPECT_TRUE(popoverShowsMark(redMark)) << "the failure is not in the banner";
    shot(QStringLiteral("next-created"));

    // "Done" brings the composer back under the banner, as it was while the keys were
    // typed: no key had opened the list picker, which the popover grows for.
    key(QStringLiteral("Return"));
    EXPECT_TRUE(waitForPopoverGeometry(*typedOn)) << "the popover was not the composer's size as keys were typed";
    // The banner's Retry: two Shift+Tabs back from the name field, past the banner's
    // dismiss button.
    key(QStringLiteral("shift+Tab"));
    key(QStringLiteral("shift+Tab"));
    key(QStringLiteral("space"));
    ASSERT_TRUE(waitForCreations(3)) << "the banner's Retry sent nothing";
    EXPECT_EQ(createdNames(), names({task, words, task}));
    // With no notification service, the retried task's result is the banner's now.
    EXPECT_TRUE(spinUntil([&] { return !popoverShowsMark(redMark) && popoverShowsMark(greenMark); }, stepLimit))
        << "the retried task's result did not replace the failure in the banner";
    shot(QStringLiteral("retried"));
}

INSTANTIATE_TEST_SUITE_P(Roads, NextTaskAfterAFailure,
                         ::testing::Values(AfterAFailure{"TypingOnTheFailureAsItShows", Reopen::stays},
                                           AfterAFailure{"TheComposeShortcut", Reopen::composeShortcut},
                                           AfterAFailure{"TheTrayIcon", Reopen::trayIcon},
                                           AfterAFailure{"TheTrayMenusNewTask", Reopen::trayMenuNewTask}),
                         [](const ::testing::TestParamInfo<AfterAFailure> &info) {
                             return std::string(info.param.name);
                         });

// While the service refuses every new task, each name typed on "Couldn't create task" is the
// next task's and reaches the service whole; the failures wait on the banner, the oldest
// first, each offered until it is answered, and each one's Retry sends that task again.
TEST_F(NextTaskRoad, WhileEveryCreationFailsEachTypedNameReachesTheServiceAndEachFailureIsOffered)
{
    const QStringList failing{QStringLiteral("Check the boiler"), QStringLiteral("Bleed the radiators"),
                              QStringLiteral("Reset the fuse box")};
    const QString last = QStringLiteral("Order new filters");
    const QRect composer = openComposer();
    ASSERT_FALSE(composer.isNull()) << "no signed-in popover with the keyboard";
    for (const QString &name : failing) {
        m_service->refuseOnce(name);
    }
    const auto isRed = [](const QColor &pixel) {
        return std::abs(pixel.red() - redMark.red()) + std::abs(pixel.green() - redMark.green())
                   + std::abs(pixel.blue() - redMark.blue())
               < 40;
    };

    type(failing[0]);
    key(QStringLiteral("ctrl+Return"));
    ASSERT_TRUE(waitForCreations(1));
    ASSERT_TRUE(spinUntil([&] { return popoverShowsMark(redMark); }, stepLimit)) << "no failure shown";
    typeAtAPersonsPace(failing[1]);
    // The first failure went to the banner, above the next task's composer.
    const std::optional<QRect> withBanner = settledPopoverGeometry();
    ASSERT_TRUE(withBanner);
    const int bannerHeight = withBanner->height() - composer.height();
    ASSERT_GT(bannerHeight, 40) << "the failure did not go to the banner";
    // "Couldn't create task" below the banner: its red mark lies lower than the banner's.
    const auto failureShows = [&] {
        const std::optional<QRect> popover = popoverGeometry();
        const QRect red = popoverPixelsWhere(isRed);
        return popover && !red.isNull() && red.bottom() - popover->top() > bannerHeight;
    };
    for (int i = 1; i < failing.size(); ++i) {
        key(QStringLiteral("ctrl+Return"));
        ASSERT_TRUE(waitForCreations(static_cast<std::size_t>(i) + 1)) << "the typed task was not sent";
        EXPECT_EQ(m_service->createdNames().constLast(), failing[i]) << "the typed name did not reach the service";
        ASSERT_TRUE(spinUntil(failureShows, stepLimit)) << "no failure shown under the banner";
        shot(QStringLiteral("failed-") + QString::number(i + 1));
        typeAtAPersonsPace(i + 1 < failing.size() ? failing[i + 1] : last);
    }
    key(QStringLiteral("ctrl+Return"));
    ASSERT_TRUE(waitForCreations(4)) << "the last typed task was not sent";
    ASSERT_TRUE(spinUntil([&] { return popoverShowsMark(greenMark); }, stepLimit)) << "no task result";
    EXPECT_EQ(createdNames(), names({failing[0], failing[1], failing[2], last}));
    shot(QStringLiteral("last-created"));

    // "Done": the composer under the banner, which offers the oldest failure first; each
    // Retry sends its task again, and the next failure takes its place.
    key(QStringLiteral("Return"));
    ASSERT_TRUE(waitForPopoverGeometry(*withBanner)) << "the banner is not the failure's";
    for (int i = 0; i < failing.size(); ++i) {
        shot(QStringLiteral("banner-") + QString::number(i + 1));
        // "Retry", the last line of the banner, right of its icon.
        click(withBanner->topLeft() + QPoint(52, bannerHeight - 18));
        ASSERT_TRUE(waitForCreations(static_cast<std::size_t>(5 + i))) << "the banner's Retry sent nothing";
        EXPECT_EQ(m_service->createdNames().constLast(), failing[i]);
    }
    EXPECT_EQ(createdNames(), names({failing[0], failing[1], failing[2], last, failing[0], failing[1], failing[2]}));
    EXPECT_EQ(openedAddresses(), QStringList()) << "an address went to the browser";
}

// How the banner of a task that failed in the background goes: its "Retry" by a click, or
// its "Retry" or dismiss button by Space after Tab took the keyboard there. (A click on the
// dismiss button leaves the keyboard where it was.)
enum class BannerPress { clickRetry, retryBySpace, dismissBySpace };

struct BannerGoes
{
    const char *name;
    BannerPress press;
    Reopen reopen;
};

void PrintTo(const BannerGoes &road, std::ostream *out)
{
    *out << road.name;
}

class NextTaskAfterTheBanner : public NextTaskRoad, public ::testing::WithParamInterface<BannerGoes>
{
protected:
    // Shift+Tabs from the name field of a composer made before the banner came: the
    // settings button, the two mode and the two tab segments, the account menu and the
    // location button come first, then the banner's dismiss button and its "Retry".
    static constexpr int bannerDismissTabsBack = 8;
    static constexpr int bannerRetryTabsBack = 9;
};

// A task sent to the background fails with no notification service on the desktop, so the
// popover's banner shows it with "Retry". Once the banner's button is pressed, by a click or
// by a key, the keys typed next are the next task's: the first Space opens no list picker,
// and the whole name reaches the service, also after the popover was closed and opened
// again from the tray. "Retry" sends the failed task again, whose result the banner shows.
TEST_P(NextTaskAfterTheBanner, TheTypedKeysBeginTheNextTask)
{
    const BannerGoes &road = GetParam();
    const QString task = QStringLiteral("Drain the tank");
    const QString words = QStringLiteral("call the plumber");
    const QRect composer = openComposer();
    ASSERT_FALSE(composer.isNull()) << "no signed-in popover with the keyboard";

    m_service->refuseOnce(task);
    m_service->createGate().close();
    type(task);
    key(QStringLiteral("ctrl+Return"));
    ASSERT_TRUE(waitForCreations(1));
    settle();
    // "Create New Task" has the keyboard: the task goes on in the background.
    key(QStringLiteral("Return"));
    ASSERT_TRUE(waitForPopoverGeometry(composer)) << "the task did not go to the background";
    m_service->createGate().open();
    ASSERT_TRUE(spinUntil([&] { return popoverShowsMark(redMark, 40); }, stepLimit)) << "no failure on the banner";
    const std::optional<QRect> withBanner = settledPopoverGeometry();
    ASSERT_TRUE(withBanner);
    const int bannerHeight = withBanner->height() - composer.height();
    ASSERT_GT(bannerHeight, 40) << "the popover did not grow for the banner";
    shot(QStringLiteral("failure-on-the-banner"));

    const bool retried = road.press == BannerPress::clickRetry || road.press == BannerPress::retryBySpace;
    switch (road.press) {
    case BannerPress::clickRetry:
        // The last line of the banner, right of its icon.
        click(withBanner->topLeft() + QPoint(52, bannerHeight - 18));
        break;
    case BannerPress::retryBySpace:
    case BannerPress::dismissBySpace:
        // Back from the name field, past the tab row and the header, round to the banner's
        // dismiss button and then its "Retry".
        for (int i = 0; i < (road.press == BannerPress::retryBySpace ? bannerRetryTabsBack : bannerDismissTabsBack);
             ++i) {
            key(QStringLiteral("shift+Tab"));
        }
        shot(QStringLiteral("on-the-banner"));
        key(QStringLiteral("space"));
        break;
    }
    if (retried) {
        ASSERT_TRUE(waitForCreations(2)) << "the banner's Retry sent nothing";
        // With no notification service, the retried task's result comes back to the banner.
        ASSERT_TRUE(spinUntil([&] { return popoverShowsMark(greenMark, 40); }, stepLimit))
            << "the retried task's result is not on the banner";
    } else {
        ASSERT_TRUE(waitForPopoverGeometry(composer)) << "the banner did not go";
    }
    const std::optional<QRect> before = settledPopoverGeometry();
    ASSERT_TRUE(before);
    shot(QStringLiteral("banner-pressed"));
    ASSERT_NO_FATAL_FAILURE(closeAndReopen(road.reopen));

    typeAtAPersonsPace(words);
    shot(QStringLiteral("typed"));
    // No key opened the list picker, which the popover grows for.
    EXPECT_EQ(settledPopoverGeometry(), before) << "the popover changed size as the keys were typed";
    key(QStringLiteral("ctrl+Return"));
    ASSERT_TRUE(waitForCreations(retried ? 3 : 2)) << "the next task was not created";
    EXPECT_EQ(createdNames(), retried ? names({task, task, words}) : names({task, words}));
    shot(QStringLiteral("next-created"));
    EXPECT_EQ(openedAddresses(), QStringList()) << "an address went to the browser";
}

INSTANTIATE_TEST_SUITE_P(
    Roads, NextTaskAfterTheBanner,
    ::testing::Values(BannerGoes{"RetryClicked", BannerPress::clickRetry, Reopen::stays},
                      BannerGoes{"RetryBySpace", BannerPress::retryBySpace, Reopen::stays},
                      BannerGoes{"DismissBySpace", BannerPress::dismissBySpace, Reopen::stays},
                      BannerGoes{"RetryClickedThenTheTrayIcon", BannerPress::clickRetry, Reopen::trayIcon}),
    [](const ::testing::TestParamInfo<BannerGoes> &info) { return std::string(info.param.name); });

// The star of the list the picker marks, clicked as soon as the picker has opened and
// before the pointer has been over its rows, adds the list to the quick links and leaves the
// picker open: the star takes clicks where it is drawn, beside the list's scroll bar.
TEST_F(RoadOfOneTaskSignedIn, TheMarkedListsStarTakesTheFirstClickOfAFreshPicker)
{
    const QRect popover = openPopoverWhenSignedIn();
    ASSERT_FALSE(popover.isNull()) << "no signed-in popover";
    click(popover.topLeft() + QPoint(60, 22));
    ASSERT_TRUE(spinUntil([] { return popoverGeometry() && popoverGeometry()->height() >= 400; }, stepLimit))
        << "the popover did not grow for the picker";
    ASSERT_TRUE(settledPopoverGeometry());
    shot(QStringLiteral("picker"));

    const std::optional<QPoint> star = drawnStarOfTheMarkedRow();
    ASSERT_TRUE(star) << "no star drawn on the marked row";
    click(*star);
    const auto quickLinks = [this] {
        QFile file(m_home.filePath(QStringLiteral("data/KestrikBar/settings.json")));
        return file.open(QIODevice::ReadOnly)
                   ? QJsonDocument::fromJson(file.readAll()).object().value(QStringLiteral("bookmarks")).toArray()
                   : QJsonArray();
    };
    ASSERT_TRUE(spinUntil([&] { return quickLinks().size() == 1; }, stepLimit)) << "the star added no quick link";
    shot(QStringLiteral("starred"));
    const QJsonObject link = quickLinks().at(0).toObject();
    EXPECT_EQ(link.value(QStringLiteral("name")).toString(), listName);
    EXPECT_TRUE(link.value(QStringLiteral("urlString")).toString().endsWith(QStringLiteral("/301/v/l/li/901")));
    const std::optional<QRect> after = popoverGeometry();
    EXPECT_TRUE(after && after->height() >= 400) << "the picker closed: the click chose the list";
}

// A signed-in launch on a desktop whose notification service is dunst, on the session's bus
// for the length of the test (desktop tests run one at a time), and stopped when a test
// says so, as a desktop that hangs or is still starting is.
class StoppedNotificationServiceRoad : public RoadOfOneTaskSignedIn
{
protected:
    void beforeLaunch() override
    {
        // Notifications stay until closed (or for the road's timeout, idle or not), all shown
        // at once; the history keeps those closed.
        const QString config = m_home.filePath(QStringLiteral("config/dunst"));
        ASSERT_TRUE(QDir().mkpath(config));
        QFile dunstrc(config + QStringLiteral("/dunstrc"));
        ASSERT_TRUE(dunstrc.open(QIODevice::WriteOnly));
        const QByteArray timeout = "    timeout = " + QByteArray::number(m_notificationTimeoutSeconds) + "\n";
        dunstrc.write("[global]\n"
                      "    font = DejaVu Sans 10\n"
                      "    notification_limit = 0\n"
                      "    history_length = 50\n"
                      "    idle_threshold = 0\n"
                      "    origin = top-left\n"
                      "    offset = 20x60\n"
                      + (m_dunstMenu.isEmpty() ? QByteArray() : "    dmenu = " + m_dunstMenu.toUtf8() + "\n")
                      + "[urgency_low]\n" + timeout + "[urgency_normal]\n" + timeout + "[urgency_critical]\n" + timeout);
        dunstrc.close();
        m_desktop.insert(QStringLiteral("XDG_CONFIG_HOME"), m_home.filePath(QStringLiteral("config")));
        m_dunst = std::make_unique<LaunchedProgram>(QStringLiteral("dunst"), m_desktop);
        ASSERT_TRUE(m_dunst->started());
        ASSERT_TRUE(spinUntil(
            [] {
                return QDBusConnection::sessionBus().interface()->isServiceRegistered(
                    QStringLiteral("org.freedesktop.Notifications"));
            },
            stepLimit))
            << "dunst did not take the notification service";
    }

    void TearDown() override
    {
        if (m_dunst) {
            continueDunst();
        }
        RoadOfOneTaskSignedIn::TearDown();
        m_dunst.reset();
    }

    void stopDunst() { ASSERT_EQ(::kill(dunstPid(), SIGSTOP), 0); }
    void continueDunst() { ::kill(dunstPid(), SIGCONT); }

    [[nodiscard]] DunstControl dunst() const { return DunstControl(m_desktop); }

    // The banner stands above the header, in the popover's top rows.
    bool bannerShowsMark(const QColor &color) { return popoverShowsMark(color, 40); }

    // How long dunst shows a notification; 0: until it is closed.
    int m_notificationTimeoutSeconds = 0;
    // What dunst runs to offer a notification's actions (`dunstctl context`); its own
    // default when empty.
    QString m_dunstMenu;

    // Opens the popover on the composer of the signed-in launch, with the keyboard.
    void openComposer()
    {
        ASSERT_FALSE(openPopoverWhenSignedIn().isNull()) << "no signed-in popover";
        ASSERT_TRUE(spinUntil(popoverHasKeyboard, stepLimit)) << "the popover did not take the keyboard";
        const std::optional<QRect> composer = settledPopoverGeometry();
        ASSERT_TRUE(composer);
        m_composer = *composer;
    }

    // Types the name into the open composer, creates the task (the `creation`-th the
    // service receives) and sends it to the background while the service holds its reply;
    // the reply goes once the composer is back.
    void createInTheBackground(const QString &name, std::size_t creation)
    {
        type(name);
        m_service->createGate().close();
        key(QStringLiteral("ctrl+Return"));
        ASSERT_TRUE(waitForCreations(creation));
        settle();
        shot(QStringLiteral("creating"));
        // "Create New Task" has the keyboard: the job goes on in the background.
        key(QStringLiteral("Return"));
        ASSERT_TRUE(waitForPopoverGeometry(m_composer)) << "the job did not go to the background";
        m_service->createGate().open();
    }

private:
    pid_t dunstPid() { return static_cast<pid_t>(m_dunst->process().processId()); }

    QProcessEnvironment m_desktop = QProcessEnvironment::systemEnvironment();
    std::unique_ptr<LaunchedProgram> m_dunst;
};

// A task sent to the background fails while the desktop's notification service is stopped:
// it holds its name, so the failure is handed to it, but it takes nothing. After a while
// the popover's banner shows the failure with Retry; Retry creates the task, whose result
// the banner shows in turn. Once dunst goes on, it shows both notifications as well, and
// nothing runs twice.
TEST_F(StoppedNotificationServiceRoad, ABackgroundTaskThatFailsIsShownOnTheBannerWithRetry)
{
    ASSERT_NO_FATAL_FAILURE(openComposer());
    ASSERT_NO_FATAL_FAILURE(stopDunst());
    // The service turns this name away the first time.
    ASSERT_NO_FATAL_FAILURE(createInTheBackground(flakyName, 1));

    ASSERT_TRUE(spinUntil([&] { return bannerShowsMark(redMark); }, stepLimit))
        << "the failure is shown nowhere while the notification service is stopped";
    const std::optional<QRect> withBanner = settledPopoverGeometry();
    ASSERT_TRUE(withBanner);
    shot(QStringLiteral("failure-on-the-banner"));
    // The banner's Retry is the last line of the banner, right of its icon.
    const int bannerHeight = withBanner->height() - m_composer.height();
    ASSERT_GT(bannerHeight, 40) << "the popover did not grow for the banner";
    click(withBanner->topLeft() + QPoint(52, bannerHeight - 18));
    ASSERT_TRUE(waitForCreations(2)) << "no Retry on the banner";
    ASSERT_TRUE(spinUntil([&] { return bannerShowsMark(greenMark); }, stepLimit))
        << "the retried task is shown nowhere while the notification service is stopped";
    shot(QStringLiteral("retried-on-the-banner"));

    // dunst goes on and shows what it was handed; the banner stays.
    continueDunst();
    ASSERT_TRUE(spinUntil([&] { return dunst().displayed() == 2; }, stepLimit))
        << "dunst did not show the notifications it was handed";
    shot(QStringLiteral("dunst-goes-on"));
    EXPECT_TRUE(bannerShowsMark(greenMark));
    dunst().run({QStringLiteral("close-all")});
    const QStringList shown = dunst().closed();
    ASSERT_EQ(shown.size(), 2) << shown.join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(shown.at(0), QStringLiteral("KestrikBar | ") + flakyName + QStringLiteral(" | Task created"));
    EXPECT_TRUE(shown.at(1).startsWith(QStringLiteral("KestrikBar | Couldn't create task | ") + flakyName
                                       + QStringLiteral(": ")))
        << shown.at(1).toStdString();
    EXPECT_EQ(m_service->createdNames(), (QStringList{flakyName, flakyName}));
}

// How the app is told to quit: from its tray menu, or by a signal (a logout's, or `kill`).
struct QuitRoad
{
    const char *name;
    int signalNumber; // 0: the tray menu's "Quit KestrikBar"
};

void PrintTo(const QuitRoad &road, std::ostream *out)
{
    *out << road.name;
}

class QuittingWhileAResultWaitsForTheService : public StoppedNotificationServiceRoad,
                                               public ::testing::WithParamInterface<QuitRoad>
{
};

// A task's result waits for the stopped notification service (the banner shows it
// meanwhile) when the user quits from the tray's menu, or the session ends the app: the app
// ends at once, and cleanly.
TEST_P(QuittingWhileAResultWaitsForTheService, TheAppEndsCleanly)
{
    ASSERT_NO_FATAL_FAILURE(openComposer());
    ASSERT_NO_FATAL_FAILURE(stopDunst());
    ASSERT_NO_FATAL_FAILURE(createInTheBackground(taskName, 1));
    ASSERT_TRUE(spinUntil([&] { return bannerShowsMark(greenMark); }, stepLimit))
        << "the task is shown nowhere while the notification service is stopped";
    key(QStringLiteral("Escape"));
    ASSERT_TRUE(spinUntil([] { return !popoverGeometry().has_value(); }, stepLimit));
    if (GetParam().signalNumber == 0) {
        chooseInTrayMenu(4); // "Quit KestrikBar", after "Settings…"
    } else {
        ASSERT_EQ(::kill(static_cast<pid_t>(m_app.processId()), GetParam().signalNumber), 0);
    }
    ASSERT_TRUE(spinUntil([&] { return m_app.state() == QProcess::NotRunning; }, stepLimit)) << "the app did not quit";
    EXPECT_EQ(m_app.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(m_app.exitCode(), 0);
}

INSTANTIATE_TEST_SUITE_P(StoppedNotificationServiceRoad, QuittingWhileAResultWaitsForTheService,
                         ::testing::Values(QuitRoad{"TheTrayMenusQuit", 0}, QuitRoad{"Sigterm", SIGTERM}),
                         [](const ::testing::TestParamInfo<QuitRoad> &info) { return std::string(info.param.name); });

// A signed-in launch on a dunst whose menu of a notification's actions chooses "Retry".
class LateNotificationRoad : public StoppedNotificationServiceRoad
{
protected:
    void beforeLaunch() override
    {
        m_dunstMenu = m_home.filePath(QStringLiteral("bin/menu"));
        QFile menu(m_dunstMenu);
        ASSERT_TRUE(menu.open(QIODevice::WriteOnly));
        menu.write("#!/bin/sh\ngrep -m1 '^#Retry'\n");
        menu.close();
        ASSERT_TRUE(menu.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        StoppedNotificationServiceRoad::beforeLaunch();
    }
};

// While dunst is stopped, a task sent to the background fails: after a while the banner
// offers it with Retry. The next task fails on show and a typed key sets it aside: it waits
// behind the first on the banner. Dunst goes on and shows the first failure's notification,
// late, and its "Retry" creates that task. The banner lets that task go at once, and its
// Retry sends the second.
TEST_F(LateNotificationRoad, ATaskCreatedFromItsLateNotificationLeavesTheBannerToTheNext)
{
    const QString first = QStringLiteral("Bleed the radiators");
    const QString second = QStringLiteral("Check the boiler");
    m_service->refuseOnce(first);
    m_service->refuseOnce(second);
    ASSERT_NO_FATAL_FAILURE(openComposer());
    ASSERT_NO_FATAL_FAILURE(stopDunst());
    ASSERT_NO_FATAL_FAILURE(createInTheBackground(first, 1));
    ASSERT_TRUE(spinUntil([&] { return bannerShowsMark(redMark); }, stepLimit))
        << "the failure is shown nowhere while the notification service is stopped";

    type(second);
    key(QStringLiteral("ctrl+Return"));
    ASSERT_TRUE(waitForCreations(2));
    // "Couldn't create task" below the banner: a second red mark, lower down.
    const auto isRed = [](const QColor &pixel) {
        return std::abs(pixel.red() - redMark.red()) + std::abs(pixel.green() - redMark.green())
                   + std::abs(pixel.blue() - redMark.blue())
               < 40;
    };
    ASSERT_TRUE(spinUntil([&] { return popoverPixelsWhere(isRed).height() > 60; }, stepLimit)) << "no failure shown";
    type(QStringLiteral("n"));
    const std::optional<QRect> withBanner = settledPopoverGeometry();
    ASSERT_TRUE(withBanner);
    ASSERT_GT(withBanner->height() - m_composer.height(), 40) << "the failure was not set aside under the banner";
    shot(QStringLiteral("second-set-aside"));

    continueDunst();
    ASSERT_TRUE(spinUntil([&] { return dunst().displayed() == 1; }, stepLimit)) << "dunst did not show the failure";
    dunst().run({QStringLiteral("context")});
    ASSERT_TRUE(waitForCreations(3)) << "the notification's Retry sent nothing";
    EXPECT_EQ(m_service->createdNames().constLast(), first);

    // The banner offers the second now: its Retry sends it.
    ASSERT_TRUE(spinUntil([&] { return bannerShowsMark(redMark); }, stepLimit)) << "the banner offers nothing";
    const std::optional<QRect> next = settledPopoverGeometry();
    ASSERT_TRUE(next);
    shot(QStringLiteral("next-on-the-banner"));
    click(next->topLeft() + QPoint(52, next->height() - m_composer.height() - 18));
    ASSERT_TRUE(waitForCreations(4)) << "the banner's Retry sent nothing: it offered the task created already";
    EXPECT_EQ(m_service->createdNames(), (QStringList{first, second, first, second}));
}

// A signed-in launch on a desktop whose dunst closes each notification unclicked after two
// seconds, as a desktop's default timeout does.
class ExpiringNotificationRoad : public StoppedNotificationServiceRoad
{
protected:
    ExpiringNotificationRoad() { m_notificationTimeoutSeconds = 2; }

    // The notifications dunst has shown and closed whose line begins with `start`.
    int closedByDunst(const QString &start) const
    {
        const QStringList closed = dunst().closed();
        return static_cast<int>(
            std::count_if(closed.begin(), closed.end(), [&](const QString &line) { return line.startsWith(start); }));
    }
};

// While the service is down, a task sent to the background fails and its notification
// "Couldn't create task" expires unclicked. The popover, opened again, offers the task on
// its banner with Retry. Retry fails again, and that notification expires too: the banner
// offers the task again, and its Retry creates it, once. The notification of the created
// task expires as well, and brings nothing to the banner.
TEST_F(ExpiringNotificationRoad, AFailureWhoseNotificationExpiresIsOfferedOnTheBanner)
{
    const QString task = QStringLiteral("Replace the water heater");
    const QString failedLine = QStringLiteral("KestrikBar | Couldn't create task | ") + task + QStringLiteral(": ");
    m_service->refuse(task, 2);
    ASSERT_NO_FATAL_FAILURE(openComposer());
    ASSERT_NO_FATAL_FAILURE(createInTheBackground(task, 1));
    key(QStringLiteral("Escape"));
    ASSERT_TRUE(spinUntil([] { return !popoverGeometry().has_value(); }, stepLimit)) << "the popover stayed";

    for (int failures = 1; failures <= 2; ++failures) {
        SCOPED_TRACE(failures);
        ASSERT_TRUE(spinUntil([&] { return closedByDunst(failedLine) == failures; }, stepLimit))
            << "the failure was not notified, or its notification did not expire";
        ASSERT_EQ(dunst().displayed(), 0);
        shot(QStringLiteral("notification-expired"));

        click(m_icon->center());
        ASSERT_FALSE(waitForPopover(QSize(380, 150)).isNull()) << "no popover";
        ASSERT_TRUE(spinUntil([&] { return bannerShowsMark(redMark); }, stepLimit))
            << "the task whose notification expired is offered nowhere";
        const std::optional<QRect> withBanner = settledPopoverGeometry();
        ASSERT_TRUE(withBanner);
        shot(QStringLiteral("failure-on-the-banner"));
        const int bannerHeight = withBanner->height() - m_composer.height();
        ASSERT_GT(bannerHeight, 40) << "the popover did not grow for the banner";
        // The banner's Retry is the last line of the banner, right of its icon.
        click(withBanner->topLeft() + QPoint(52, bannerHeight - 18));
        ASSERT_TRUE(waitForCreations(static_cast<std::size_t>(failures) + 1)) << "the banner's Retry sent nothing";
        key(QStringLiteral("Escape"));
        ASSERT_TRUE(spinUntil([] { return !popoverGeometry().has_value(); }, stepLimit)) << "the popover stayed";
    }

    // Created at the third try; its notification expires and leaves nothing to offer.
    const QString createdLine = QStringLiteral("KestrikBar | ") + task + QStringLiteral(" | Task created");
    ASSERT_TRUE(spinUntil([&] { return closedByDunst(createdLine) == 1; }, stepLimit))
        << "the created task was not notified, or its notification did not expire";
    click(m_icon->center());
    ASSERT_FALSE(waitForPopover(QSize(380, 150)).isNull()) << "no popover";
    EXPECT_TRUE(waitForPopoverGeometry(m_composer)) << "a banner shows";
    shot(QStringLiteral("created"));
    EXPECT_EQ(m_service->createdNames(), (QStringList{task, task, task}));
    EXPECT_FALSE(m_service->idOf(task).isEmpty()) << "the task was not created";
    EXPECT_EQ(closedByDunst(failedLine), 2);
}

// The chips' popovers opened with the mouse after a signed-in launch: the due date and the
// tags chips (the only ones turned on) open their popovers whole inside the popover window,
// which grows for each and shrinks back when a click beside the popover closes it.
class ChipPopoverRoad : public RoadOfOneTaskSignedIn
{
protected:
    ChipPopoverRoad() { m_visibleDefaultFields = QJsonArray{QStringLiteral("dueDate"), QStringLiteral("tags")}; }
};

TEST_F(ChipPopoverRoad, EachChipOpensItsPopoverWholeUnderTheMouse)
{
    ASSERT_TRUE(waitForRequests("GET", "user", 1));
    ASSERT_TRUE(waitForRequests("GET", "list/901/field", 1));
    click(m_icon->center());
    ASSERT_FALSE(waitForPopover(QSize(380, 150)).isNull()) << "no signed-in popover";
    const std::optional<QRect> composer = settledPopoverGeometry();
    ASSERT_TRUE(composer);
    shot(QStringLiteral("signed-in-at-launch"));
    const std::vector<QPoint> chips = chipsInLastRow(*composer);
    ASSERT_EQ(chips.size(), 2u) << "the due date and tags chips were not found above the footer";

    const QStringList steps{QStringLiteral("due-date-popover"), QStringLiteral("tags-popover")};
    for (std::size_t i = 0; i < chips.size(); ++i) {
        click(chips[i]);
        ASSERT_NO_FATAL_FAILURE(expectChipPopoverWhole(*composer, steps.at(static_cast<int>(i))));
        // Beside the popover, in the window's top corner: the popover closes, the window stays.
        click(composer->topLeft() + QPoint(composer->width() - 6, 6));
        ASSERT_TRUE(waitForPopoverGeometry(*composer)) << "the window did not shrink back to the composer";
    }
    shot(QStringLiteral("popovers-closed"));
}

// The same road to Google Drive: the user connected Drive earlier (the tokens are in the
// session's secret store, valid for long) and picked a folder; Drive is played by the fake.
class DriveRoad : public AttachmentRoad
{
protected:
    ChosenStore chosenStore() const override
    {
        return {R"({"storageProvider":"googleDrive","googleDriveFolderID":" 1RoadFolder "})",
                {{QStringLiteral("google-drive-access-token"), QStringLiteral("ya29.road")},
                 {QStringLiteral("google-drive-refresh-token"), QStringLiteral("1//road")},
                 {QStringLiteral("google-drive-access-token-expiry"), QStringLiteral("4102444800.0")}},
                [](const RecordedRequest &request) {
                    if (request.method == "POST" && request.path == "/upload/drive/v3/files") {
                        return FakeReply::json(R"({"id":"1road","webViewLink":"https://drive.google.com/file/d/1road/view"})");
                    }
                    if (request.method == "POST" && request.path == "/drive/v3/files/1road/permissions") {
                        return FakeReply::json(R"({"id":"anyoneWithLink"})");
                    }
                    return FakeReply::json(R"({"error":{"message":"not here"}})", 404);
                }};
    }
};

TEST_F(DriveRoad, APastedFileGoesToDriveSharedAndTheTaskLinksIt)
{
    ASSERT_NO_FATAL_FAILURE(signIn());
    ASSERT_NO_FATAL_FAILURE(chooseList());
    pastePicture();
    ASSERT_TRUE(waitForThumbnail()) << "the pasted picture did not show in the strip";
    type(taskName);
    key(QStringLiteral("ctrl+Return"));
    ASSERT_TRUE(waitForCreations(1));
    shot(QStringLiteral("drive-created"));

    std::vector<RecordedRequest> uploads, shares;
    for (const RecordedRequest &request : fake().requests()) {
        if (request.path == "/upload/drive/v3/files") {
            uploads.push_back(request);
        } else if (request.path == "/drive/v3/files/1road/permissions") {
            shares.push_back(request);
        }
    }
    ASSERT_EQ(uploads.size(), 1u);
    ASSERT_EQ(shares.size(), 1u);
    EXPECT_EQ(uploads.front().header("Authorization").value_or(""), "Bearer ya29.road");
    QFile original(m_picture);
    ASSERT_TRUE(original.open(QIODevice::ReadOnly));
    const QByteArray body = QByteArray::fromStdString(uploads.front().body);
    EXPECT_TRUE(body.contains(R"({"name":"Site photo.png","parents":["1RoadFolder"]})")) << "folder id trimmed";
    EXPECT_TRUE(body.contains(original.readAll()));
    EXPECT_EQ(shares.front().header("Authorization").value_or(""), "Bearer ya29.road");

    const std::vector<RecordedRequest> creations = fake().requestsTo("POST", "list/901/task");
    EXPECT_EQ(RoadService::bodyOf(creations.front()).value(QStringLiteral("markdown_description")).toString(),
              QStringLiteral("[Site photo.png](https://drive.google.com/file/d/1road/view)"));
    EXPECT_TRUE(fake().requestsTo("POST", "task/86e20001/attachment").empty()) << "the file went to Drive only";
}

// Custom fields and templates on the road: a drop-down and a text field of the list filled
// through their chips, the draft saved as a template from the composer's menu, the task
// created, and the template applied to the fresh draft that follows for a second task.
class TemplateRoad : public RoadOfOneTask
{
protected:
    TemplateRoad()
    {
        // Only the Priority chip of the built-in ones, so that the list's fields stand in the
        // row rather than behind "More".
        m_visibleDefaultFields = QJsonArray{QStringLiteral("priority")};
    }

    void scriptService() override
    {
        fake().on("GET", "list/901/field",
                  FakeReply::json(R"({"fields":[)"
                                  R"({"id":"cf-area","name":"Area","type":"drop_down","type_config":{"options":[)"
                                  R"({"id":"opt-kitchen","name":"Kitchen","color":"#2E86DE"},)"
                                  R"({"id":"opt-bath","name":"Bathroom","color":"#E67E22"}]}},)"
                                  R"({"id":"cf-contact","name":"Contact","type":"short_text"}]})"));
    }

    // The settings file the app wrote.
    [[nodiscard]] QJsonObject writtenSettings() const
    {
        QFile file(m_home.filePath(QStringLiteral("data/KestrikBar/settings.json")));
        return file.open(QIODevice::ReadOnly) ? QJsonDocument::fromJson(file.readAll()).object() : QJsonObject();
    }

    // The template menu sits between the name field and the description in the keyboard
    // order; from the Contact chip it is four steps back (Area, Priority, description).
    void fillFieldsThroughTheirChips()
    {
        type(templateTaskName);
        key(QStringLiteral("Tab"));
        key(QStringLiteral("Tab"));
        type(taskDescription);
        key(QStringLiteral("Tab"));
        chooseInMenu(0); // Priority: "Urgent"
        key(QStringLiteral("Tab"));
        chooseInMenu(1); // Area: "Bathroom"
        key(QStringLiteral("Tab"));
        const std::optional<QRect> beforeContact = settledPopoverGeometry();
        ASSERT_TRUE(beforeContact);
        key(QStringLiteral("space"));
        // The Contact popover opens with its text field taking the keys; Return stores them.
        type(contact);
        ASSERT_NO_FATAL_FAILURE(expectChipPopoverWhole(*beforeContact, QStringLiteral("template-contact-typed")));
        key(QStringLiteral("Return"));
        shot(QStringLiteral("template-fields-set"));
    }

    void saveAsTemplate()
    {
        for (int i = 0; i < 4; ++i) {
            key(QStringLiteral("shift+Tab"));
        }
        // No template yet: "Save Current as Template…" is the menu's only item.
        chooseInMenu(0);
        // The sheet offers the task's name, selected: typing replaces it.
        shot(QStringLiteral("template-save-sheet"));
        type(templateName);
        key(QStringLiteral("Return"));
        ASSERT_TRUE(spinUntil(
            [&] { return writtenSettings().value(QStringLiteral("templates")).toArray().size() == 1; }, stepLimit))
            << "no template saved";
        shot(QStringLiteral("template-saved"));
    }

    // Creates the task of the draft and waits for its result; Return on the focused "Done"
    // then brings back a fresh composer.
    void createAndFinish(std::size_t creations)
    {
        key(QStringLiteral("ctrl+Return"));
        ASSERT_TRUE(waitForCreations(creations));
        ASSERT_TRUE(spinUntil([&] { return popoverShowsMark(greenMark); }, stepLimit)) << "no task result";
        shot(QStringLiteral("template-created-%1").arg(creations));
        key(QStringLiteral("Return"));
        ASSERT_TRUE(spinUntil([&] { return !popoverShowsMark(greenMark); }, stepLimit)) << "the composer did not come back";
        settle();
    }

    // From the fresh composer's name field to the template menu, and its first template.
    void applyTemplate()
    {
        key(QStringLiteral("Tab"));
        chooseInMenu(0);
        // Its pinned list is the selected one, known already: the draft fills at once.
        settle();
        shot(QStringLiteral("template-applied"));
    }

    inline static const QString templateTaskName = QStringLiteral("Fix the dripping tap");
    inline static const QString templateName = QStringLiteral("Plumbing visit");
    inline static const QString contact = QStringLiteral("Robin at the door");
};

TEST_F(TemplateRoad, FieldsFilledThroughChipsSavedAsATemplateAndAppliedToAFreshDraft)
{
    ASSERT_NO_FATAL_FAILURE(signIn());
    ASSERT_NO_FATAL_FAILURE(chooseList());
    ASSERT_NO_FATAL_FAILURE(fillFieldsThroughTheirChips());
    ASSERT_NO_FATAL_FAILURE(saveAsTemplate());
    ASSERT_NO_FATAL_FAILURE(createAndFinish(1));
    ASSERT_NO_FATAL_FAILURE(applyTemplate());
    ASSERT_NO_FATAL_FAILURE(createAndFinish(2));

    // The template as written: the draft's values and the list it was made in.
    const QJsonObject saved = writtenSettings().value(QStringLiteral("templates")).toArray().at(0).toObject();
    EXPECT_EQ(saved.value(QStringLiteral("name")).toString(), templateName);
    EXPECT_EQ(saved.value(QStringLiteral("taskName")).toString(), templateTaskName);
    EXPECT_EQ(saved.value(QStringLiteral("listID")).toString(), QStringLiteral("901"));
    EXPECT_EQ(saved.value(QStringLiteral("listPath")).toString(), QStringLiteral("Operations › Maintenance"));
    EXPECT_EQ(saved.value(QStringLiteral("priority")), QJsonValue(1));
    EXPECT_EQ(saved.value(QStringLiteral("custom")).toObject(),
              (QJsonObject{{QStringLiteral("cf-area"),
                            QJsonObject{{QStringLiteral("option"), QJsonObject{{QStringLiteral("_0"), QStringLiteral("opt-bath")}}}}},
                           {QStringLiteral("cf-contact"),
                            QJsonObject{{QStringLiteral("text"), QJsonObject{{QStringLiteral("_0"), contact}}}}}}));

    // Both tasks carry the fields as the service takes them, sorted by field id: the chips'
    // values first, the template's the second time.
    const std::vector<RecordedRequest> creations = fake().requestsTo("POST", "list/901/task");
    ASSERT_EQ(creations.size(), 2u);
    const QJsonArray fields{QJsonObject{{QStringLiteral("id"), QStringLiteral("cf-area")}, {QStringLiteral("value"), QStringLiteral("opt-bath")}},
                            QJsonObject{{QStringLiteral("id"), QStringLiteral("cf-contact")}, {QStringLiteral("value"), contact}}};
    for (const RecordedRequest &creation : creations) {
        const QJsonObject body = RoadService::bodyOf(creation);
        EXPECT_EQ(body.value(QStringLiteral("name")).toString(), templateTaskName);
        EXPECT_EQ(body.value(QStringLiteral("markdown_description")).toString(), taskDescription);
        EXPECT_EQ(body.value(QStringLiteral("priority")), QJsonValue(1));
        EXPECT_EQ(body.value(QStringLiteral("custom_fields")).toArray(), fields);
    }
}

// Two accounts on one machine, all through the settings window: a second one added from a
// token after "Add Account…" in the popover's account menu, a switch from the Account tab
// and one back from the account menu, then the active one removed, which signs the other
// one in again. The fake tells the two tokens apart.
class AccountsRoad : public RoadOfOneTaskSignedIn
{
protected:
    inline static const QString secondToken = QStringLiteral("ks_e2e_second_9b8a7c6d");

    void scriptService() override
    {
        RoadOfOneTaskSignedIn::scriptService();
        fake().onHandler("GET", "user", [](const RecordedRequest &request) {
            if (request.header("Authorization") == secondToken.toStdString()) {
                return FakeReply::json(R"({"user":{"id":7002,"username":"Sam Rivera","email":"sam@example.com",)"
                                       R"("color":"#e8590c","initials":"SR"}})");
            }
            if (request.header("Authorization") == token.toStdString()) {
                return FakeReply::json(R"({"user":{"id":7001,"username":"Robin Baker","email":"robin@example.com",)"
                                       R"("color":"#7b68ee","initials":"RB"}})");
            }
            return FakeReply::json(R"({"err":"Token invalid","ECODE":"OAUTH_025"})", 401);
        });
    }

    void TearDown() override
    {
        RoadOfOneTaskSignedIn::TearDown();
        clearSecret(QStringLiteral("kestrik-token-7002"));
    }

    // The settings window's place on screen while it is shown.
    static std::optional<QRect> settingsWindow()
    {
        const QStringList ids = DesktopDriver::run(QStringLiteral("xdotool"),
                                                   {QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                                                    QStringLiteral("--name"), QStringLiteral("^KestrikBar Settings$")})
                                    .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        if (ids.isEmpty()) {
            return std::nullopt;
        }
        return windowGeometry(ids.front());
    }

    [[nodiscard]] QJsonObject settingsFile() const
    {
        QFile file(m_home.filePath(QStringLiteral("data/KestrikBar/settings.json")));
        return file.open(QIODevice::ReadOnly) ? QJsonDocument::fromJson(file.readAll()).object() : QJsonObject();
    }

    // The ids of the stored accounts and the active one, as the settings file has them.
    [[nodiscard]] std::pair<QList<qint64>, qint64> accountsOnDisk() const
    {
        const QJsonObject record = settingsFile();
        QList<qint64> ids;
        for (const QJsonValue &account : record.value(QStringLiteral("accounts")).toArray()) {
            ids << account.toObject().value(QStringLiteral("id")).toInteger();
        }
        return {ids, record.value(QStringLiteral("activeAccountID")).toInteger(-1)};
    }

    bool waitForAccounts(const QList<qint64> &ids, qint64 active)
    {
        return spinUntil([&] { return accountsOnDisk() == std::make_pair(ids, active); }, stepLimit);
    }

    // Requests that carried `bearer`, from the `from`-th request on.
    [[nodiscard]] std::size_t requestsWith(const QString &bearer, std::size_t from, const std::string &path)
    {
        const std::vector<RecordedRequest> all = fake().requests();
        return static_cast<std::size_t>(std::count_if(all.begin() + static_cast<std::ptrdiff_t>(std::min(from, all.size())),
                                                      all.end(), [&](const RecordedRequest &request) {
                                                          return request.header("Authorization") == bearer.toStdString()
                                                              && request.path == "/api/v2/" + path;
                                                      }));
    }

    // Where the open popover shows the avatar of colour `color`: its account menu.
    std::optional<QPoint> avatarInPopover(const QColor &color)
    {
        const std::optional<QRect> popover = popoverGeometry();
        if (!popover) {
            return std::nullopt;
        }
        const QString file = m_home.filePath(QStringLiteral("look.png"));
        DesktopDriver::run(QStringLiteral("import"), {QStringLiteral("-window"), QStringLiteral("root"), file});
        const QImage screen = QImage(file).convertToFormat(QImage::Format_RGB32);
        // The header: the top of the popover.
        const QRect area = QRect(popover->topLeft(), QSize(popover->width(), 60)).intersected(screen.rect());
        QRect found;
        for (int y = area.top(); y <= area.bottom(); ++y) {
            for (int x = area.left(); x <= area.right(); ++x) {
                const QColor pixel = screen.pixelColor(x, y);
                if (std::abs(pixel.red() - color.red()) + std::abs(pixel.green() - color.green())
                        + std::abs(pixel.blue() - color.blue())
                    < 30) {
                    found = found.united(QRect(x, y, 1, 1));
                }
            }
        }
        if (found.width() < 10 || found.height() < 10) {
            return std::nullopt;
        }
        return found.center();
    }

    // Opens the popover and its account menu, and takes the `row`-th item (from 0) of the
    // menu with the keyboard.
    void chooseInAccountMenu(const QColor &activeAvatar, int row)
    {
        click(m_icon->center());
        ASSERT_FALSE(waitForPopover(QSize(380, 150)).isNull()) << "no popover";
        std::optional<QPoint> avatar;
        ASSERT_TRUE(spinUntil([&] { return (avatar = avatarInPopover(activeAvatar)).has_value(); }, stepLimit))
            << "no avatar of the active account in the popover";
        click(*avatar);
        shot(QStringLiteral("account-menu"));
        for (int i = 0; i <= row; ++i) {
            key(QStringLiteral("Down"));
        }
        key(QStringLiteral("Return"));
    }

    // "Settings…", the tray menu's third row.
    void openSettingsFromTrayMenu()
    {
        chooseInTrayMenu(3);
        ASSERT_TRUE(waitForSettingsWindow()) << "Settings… opened no settings window";
    }

    bool waitForSettingsWindow()
    {
        if (!spinUntil([] { return settingsWindow().has_value(); }, stepLimit)) {
            return false;
        }
        settle();
        return true;
    }

    inline static const QColor robinColor{0x7b, 0x68, 0xee};
    inline static const QColor samColor{0xe8, 0x59, 0x0c};
};

TEST_F(AccountsRoad, ASecondAccountIsAddedSwitchedToAndBackAndTheActiveOneSignedOut)
{
    ASSERT_TRUE(waitForRequests("GET", "team", 1)) << "the stored account was not signed in";

    // "Add Account…" is the menu's row after the one account.
    ASSERT_NO_FATAL_FAILURE(chooseInAccountMenu(robinColor, 1));
    ASSERT_TRUE(waitForSettingsWindow()) << "Add Account… opened no settings window";
    EXPECT_FALSE(popoverGeometry().has_value()) << "the popover stayed open";
    shot(QStringLiteral("settings-opened"));

    // The window opens with the token field ready.
    std::size_t mark = fake().requests().size();
    type(secondToken);
    key(QStringLiteral("Return"));
    ASSERT_TRUE(waitForAccounts({7001, 7002}, 7002)) << "the second account was not added and made active";
    ASSERT_TRUE(spinUntil([&] { return requestsWith(secondToken, mark, "team") >= 1; }, stepLimit))
        << "the second account's workspaces were not loaded with its token";
    shot(QStringLiteral("second-account-added"));

    // Back to the first from the Account tab: Shift+Tab from the field passes the active
    // row's remove button, then the first row's, to its "Switch".
    mark = fake().requests().size();
    key(QStringLiteral("shift+Tab"));
    key(QStringLiteral("shift+Tab"));
    key(QStringLiteral("shift+Tab"));
    key(QStringLiteral("space"));
    ASSERT_TRUE(waitForAccounts({7001, 7002}, 7001)) << "Switch did not make the first account active";
    ASSERT_TRUE(spinUntil([&] { return requestsWith(token, mark, "team") >= 1; }, stepLimit));
    shot(QStringLiteral("switched-in-settings"));
    // Ctrl+W closes the window.
    key(QStringLiteral("ctrl+w"));
    ASSERT_TRUE(spinUntil([] { return !settingsWindow().has_value(); }, stepLimit)) << "Ctrl+W left the window open";

    // And to the second again from the popover's account menu (its second row).
    mark = fake().requests().size();
    ASSERT_NO_FATAL_FAILURE(chooseInAccountMenu(robinColor, 1));
    ASSERT_TRUE(waitForAccounts({7001, 7002}, 7002)) << "the account menu did not switch";
    ASSERT_TRUE(spinUntil([&] { return requestsWith(secondToken, mark, "team") >= 1; }, stepLimit));
    std::optional<QPoint> samAvatar;
    EXPECT_TRUE(spinUntil([&] { return (samAvatar = avatarInPopover(samColor)).has_value(); }, stepLimit))
        << "the popover does not show the second account";
    shot(QStringLiteral("switched-in-popover"));
    key(QStringLiteral("Escape"));
    ASSERT_TRUE(spinUntil([] { return !popoverGeometry().has_value(); }, stepLimit));

    // Sign the active one out: "Settings…" from the tray menu (its third row), then the
    // active row's remove button, just before the token field.
    ASSERT_NO_FATAL_FAILURE(openSettingsFromTrayMenu());
    mark = fake().requests().size();
    key(QStringLiteral("shift+Tab"));
    key(QStringLiteral("space"));
    ASSERT_TRUE(waitForAccounts({7001}, 7001)) << "removing the active account did not move to the other";
    ASSERT_TRUE(spinUntil([&] { return requestsWith(token, mark, "user") >= 1; }, stepLimit))
        << "the remaining account was not checked again";
    const QString left = DesktopDriver::run(QStringLiteral("secret-tool"),
                                            {QStringLiteral("lookup"), QStringLiteral("service"),
                                             QString::fromUtf8(appinfo::applicationId), QStringLiteral("account"),
                                             QStringLiteral("kestrik-token-7002")});
    EXPECT_TRUE(left.isEmpty()) << "the removed account's token is still in the keyring";
    shot(QStringLiteral("second-account-removed"));

    // Ctrl+, in the popover opens the settings too.
    key(QStringLiteral("ctrl+w"));
    ASSERT_TRUE(spinUntil([] { return !settingsWindow().has_value(); }, stepLimit));
    click(m_icon->center());
    ASSERT_FALSE(waitForPopover(QSize(380, 150)).isNull()) << "no popover";
    ASSERT_TRUE(spinUntil(popoverHasKeyboard, stepLimit)) << "the popover did not take the keyboard";
    key(QStringLiteral("ctrl+comma"));
    EXPECT_TRUE(waitForSettingsWindow()) << "Ctrl+, opened no settings window";
}

// A failure on show when the account is switched from the header's menu: the failure stays,
// with the file pasted behind it for the next task, and "Back to editing" brings back the
// failed task's own name with that file, which are then sent from the account switched to,
// into its remembered list.
class FailureAcrossASwitchRoad : public AccountsRoad
{
protected:
    FailureAcrossASwitchRoad()
    {
        // A second account stored by an earlier run, with the same list remembered.
        const QJsonObject stored = QJsonDocument::fromJson(
            R"({"accounts":[{"id":7001,"displayName":"Robin Baker","color":"#7b68ee","initials":"RB"},)"
            R"({"id":7002,"displayName":"Sam Rivera","color":"#e8590c","initials":"SR"}],)"
            R"("accountLocations":{"7002":{"workspaceID":"301","listID":"901","listName":"Maintenance",)"
            R"("pathDescription":"Operations"}}})").object();
        for (auto it = stored.begin(); it != stored.end(); ++it) {
            m_launchSettings.insert(it.key(), it.value());
        }
    }

    void beforeLaunch() override
    {
        ASSERT_NO_FATAL_FAILURE(storeSecret(QStringLiteral("kestrik-token-7002"), secondToken));
    }

    void scriptService() override
    {
        AccountsRoad::scriptService();
        // The task the failed one becomes once sent again.
        fake().on("POST", "task/86e20001/attachment", FakeReply::json(R"({"id":"a1","title":"Meter reading.png"})"));
    }

    QString pictureFileToCopy() { return savePictureToCopy(QStringLiteral("Meter reading.png"), copiedColor); }

    // A creation the service refuses, on show in the open popover, with a file pasted on it
    // for the next task.
    void failWithAFileKept()
    {
        const QString copied = pictureFileToCopy();
        ASSERT_FALSE(openPopoverWhenSignedIn().isNull()) << "no signed-in popover";
        ASSERT_TRUE(spinUntil(popoverHasKeyboard, stepLimit)) << "the popover did not take the keyboard";
        // The service refuses this name the first time.
        type(flakyName);
        key(QStringLiteral("ctrl+Return"));
        ASSERT_TRUE(waitForCreations(1));
        ASSERT_TRUE(spinUntil([&] { return markOnScreen(red).has_value(); }, stepLimit)) << "no failure";
        offerFileOnClipboard(copied);
        key(QStringLiteral("ctrl+v"));
        settle();
        shot(QStringLiteral("pasted-behind-the-failure"));
        ASSERT_TRUE(markOnScreen(red)) << "the failure is no longer on show";
        EXPECT_FALSE(thumbnailOnScreenOf(copiedColor)) << "the file shows over the failure";
    }

    // Once the second account is signed in with its remembered list open (requests from the
    // `mark`-th on): the failure is still on show; "Back to editing" brings the failed name
    // with the file, and both are sent, once, with the second account's token.
    void backToEditingAndSend(std::size_t mark)
    {
        const bool opened =
            spinUntil([&] { return requestsWith(secondToken, mark, "list/901/field") >= 1; }, stepLimit);
        settle();
        shot(QStringLiteral("failure-after-the-switch"));
        ASSERT_TRUE(opened) << "the other account's list was not opened; requests since the change:\n"
                            << requestsSince(mark);
        ASSERT_TRUE(markOnScreen(red)) << "the failure is no longer on show";

        // "Retry", then "Back to editing".
        const std::vector<QRect> buttons = buttonRowAtTheFoot();
        ASSERT_EQ(buttons.size(), 2u) << "no row of two buttons under the failure";
        click(QPoint(buttons.back().center().x(), buttons.back().top() - 8));
        ASSERT_TRUE(spinUntil([&] { return !markOnScreen(red).has_value(); }, stepLimit)) << "the failure stayed";
        settle();
        shot(QStringLiteral("back-to-editing-after-the-switch"));
        EXPECT_TRUE(waitForThumbnailOf(copiedColor)) << "the file kept for the next task was dropped at the account change";
        ASSERT_TRUE(spinUntil(popoverHasKeyboard, stepLimit)) << "the popover did not take the keyboard";
        key(QStringLiteral("ctrl+Return"));
        ASSERT_TRUE(waitForCreations(2)) << "nothing sent: the failed task's name did not come back";
        EXPECT_EQ(m_service->createdNames(), (QStringList{flakyName, flakyName})) << "the failed task's text was lost";
        const std::vector<RecordedRequest> creations = fake().requestsTo("POST", "list/901/task");
        EXPECT_EQ(creations.back().header("Authorization").value_or(""), secondToken.toStdString());

        // The file goes with it, once, for the account switched to.
        ASSERT_TRUE(waitForRequests("POST", "task/86e20001/attachment", 1)) << "the pasted file was not sent";
        ASSERT_TRUE(spinUntil([&] { return popoverShowsMark(greenMark); }, stepLimit)) << "no task result";
        shot(QStringLiteral("created-with-the-file-after-the-switch"));
        const std::vector<RecordedRequest> uploads = fake().requestsTo("POST", "task/86e20001/attachment");
        ASSERT_EQ(uploads.size(), 1u);
        EXPECT_EQ(uploads.front().header("Authorization").value_or(""), secondToken.toStdString());
        ASSERT_EQ(uploads.front().multipartFiles.size(), 1u);
        const QImage sent =
            QImage::fromData(QByteArray::fromStdString(uploads.front().multipartFiles.front().second), "PNG");
        EXPECT_EQ(sent.size(), QSize(120, 90));
        EXPECT_EQ(sent.pixelColor(60, 45), copiedColor) << "another file was sent";
    }

    // The requests from the `from`-th on, one a line, with whose token each went.
    std::string requestsSince(std::size_t from)
    {
        const std::vector<RecordedRequest> all = fake().requests();
        std::string lines;
        for (std::size_t i = from; i < all.size(); ++i) {
            const std::string bearer = all[i].header("Authorization").value_or("");
            lines += all[i].method + " " + all[i].path + " "
                   + (bearer == secondToken.toStdString() ? "second" : bearer == token.toStdString() ? "first" : bearer)
                   + "\n";
        }
        return lines;
    }

    inline static const QColor copiedColor{0x14, 0x6E, 0x8C};
    const QColor red = SystemColors::red();
};

TEST_F(FailureAcrossASwitchRoad, BackToEditingAfterASwitchBringsTheFailedTasksNameAndTheFileKeptForIt)
{
    ASSERT_NO_FATAL_FAILURE(failWithAFileKept());

    // The header's account menu: the second row is the other account.
    const std::size_t mark = fake().requests().size();
    std::optional<QPoint> avatar;
    ASSERT_TRUE(spinUntil([&] { return (avatar = avatarInPopover(robinColor)).has_value(); }, stepLimit))
        << "no avatar of the active account in the popover";
    click(*avatar);
    key(QStringLiteral("Down"));
    key(QStringLiteral("Down"));
    key(QStringLiteral("Return"));
    ASSERT_TRUE(waitForAccounts({7001, 7002}, 7002)) << "the account menu did not switch";
    ASSERT_NO_FATAL_FAILURE(backToEditingAndSend(mark));
}

// The other ways from one account to the next, in the settings window: the active account
// removed (the other stored one takes over), or the only one removed, which signs out, and a
// token of another user pasted there. The failure, its file and its "Back to editing" cross
// them as they cross a switch.
enum class AccountChange { activeOneRemoved, signedOutAndInAsAnother };

void PrintTo(AccountChange change, std::ostream *out)
{
    *out << (change == AccountChange::activeOneRemoved ? "the active account removed"
                                                       : "signed out and in as another user");
}

class FailureAcrossAnAccountChange : public FailureAcrossASwitchRoad,
                                     public ::testing::WithParamInterface<AccountChange>
{
protected:
    FailureAcrossAnAccountChange()
    {
        if (GetParam() == AccountChange::signedOutAndInAsAnother) {
            // The first account alone is stored; the second user's token is pasted later.
            m_launchSettings.insert(
                QStringLiteral("accounts"),
                QJsonDocument::fromJson(R"([{"id":7001,"displayName":"Robin Baker","color":"#7b68ee","initials":"RB"}])")
                    .array());
        }
    }
};

TEST_P(FailureAcrossAnAccountChange, BackToEditingBringsTheFailedTasksNameAndTheFileKeptForIt)
{
    ASSERT_NO_FATAL_FAILURE(failWithAFileKept());
    ASSERT_NO_FATAL_FAILURE(openSettingsFromTrayMenu());
    const std::size_t mark = fake().requests().size();
    if (GetParam() == AccountChange::activeOneRemoved) {
        // From the token field back past the second row's remove and "Switch" to the first
        // (active) row's remove button.
        key(QStringLiteral("shift+Tab"));
        key(QStringLiteral("shift+Tab"));
        key(QStringLiteral("shift+Tab"));
        shot(QStringLiteral("remove-the-active-account"));
        key(QStringLiteral("space"));
        ASSERT_TRUE(waitForAccounts({7002}, 7002)) << "removing the active account did not move to the other";
    } else {
        // The one account's remove button, just before the token field.
        key(QStringLiteral("shift+Tab"));
        key(QStringLiteral("space"));
        ASSERT_TRUE(waitForAccounts({}, -1)) << "removing the only account did not sign out";
        shot(QStringLiteral("signed-out"));
        // The field takes the keyboard once the row is gone.
        type(secondToken);
        key(QStringLiteral("Return"));
        ASSERT_TRUE(waitForAccounts({7002}, 7002)) << "the pasted token did not sign the other user in";
    }
    key(QStringLiteral("ctrl+w"));
    ASSERT_TRUE(spinUntil([] { return !settingsWindow().has_value(); }, stepLimit)) << "Ctrl+W left the window open";
    click(m_icon->center());
    ASSERT_FALSE(waitForPopover(QSize(380, 150)).isNull()) << "no popover";
    ASSERT_NO_FATAL_FAILURE(backToEditingAndSend(mark));
}

INSTANTIATE_TEST_SUITE_P(Roads, FailureAcrossAnAccountChange,
                         ::testing::Values(AccountChange::activeOneRemoved, AccountChange::signedOutAndInAsAnother),
                         [](const ::testing::TestParamInfo<AccountChange> &info) {
                             return info.param == AccountChange::activeOneRemoved ? "TheActiveAccountRemoved"
                                                                                  : "SignedOutAndInAsAnother";
                         });

// A signed-in launch with no notification service on the desktop, whose first account is
// signed out and another signed in from the Account tab.
class BannerAcrossASignOutRoad : public AccountsRoad
{
protected:
    // The height of the banner at the top of the open popover: the rows down its left margin
    // drawn in the banner's tint, which the popover's own background below it is not.
    int bannerHeight() const
    {
        const std::optional<QRect> popover = popoverGeometry();
        if (!popover) {
            return 0;
        }
        const QImage screen = lookAtScreen();
        const QPoint start = popover->topLeft() + QPoint(6, 6);
        const QColor tint = screen.pixelColor(start);
        int y = start.y();
        while (y < popover->bottom() && !differ(screen.pixelColor(start.x(), y), tint)) {
            ++y;
        }
        return y - popover->top();
    }
};

// A task sent to the background fails with no notification service: the banner offers it.
// The account is signed out from the Account tab (its only row's remove button), and another
// signed in there: the popover offers nothing of the first account's. Once the first account
// is signed in again, the banner offers its failure, and Retry sends it with its token.
TEST_F(BannerAcrossASignOutRoad, AFailureWaitsForItsAccountAndItsRetrySendsWithIt)
{
    ASSERT_FALSE(openPopoverWhenSignedIn().isNull()) << "no signed-in popover";
    ASSERT_TRUE(spinUntil(popoverHasKeyboard, stepLimit)) << "the popover did not take the keyboard";
    const std::optional<QRect> composer = settledPopoverGeometry();
    ASSERT_TRUE(composer);
    // The service refuses this name the first time.
    type(flakyName);
    m_service->createGate().close();
    key(QStringLiteral("ctrl+Return"));
    ASSERT_TRUE(waitForCreations(1));
    settle();
    // "Create New Task" has the keyboard: the job goes on in the background.
    key(QStringLiteral("Return"));
    ASSERT_TRUE(waitForPopoverGeometry(*composer)) << "the job did not go to the background";
    m_service->createGate().open();
    ASSERT_TRUE(spinUntil([&] { return popoverShowsMark(redMark, 40); }, stepLimit)) << "no failure on the banner";
    shot(QStringLiteral("failure-on-the-banner"));
    key(QStringLiteral("Escape"));
    ASSERT_TRUE(spinUntil([] { return !popoverGeometry().has_value(); }, stepLimit));

    // Signed out: the only row's remove button is just before the token field, which then
    // has the keyboard for the other account's token.
    ASSERT_NO_FATAL_FAILURE(openSettingsFromTrayMenu());
    key(QStringLiteral("shift+Tab"));
    key(QStringLiteral("space"));
    ASSERT_TRUE(waitForAccounts({}, -1)) << "the account was not signed out";
    std::size_t mark = fake().requests().size();
    type(secondToken);
    key(QStringLiteral("Return"));
    ASSERT_TRUE(waitForAccounts({7002}, 7002)) << "the other account was not signed in";
    ASSERT_TRUE(spinUntil([&] { return requestsWith(secondToken, mark, "team") >= 1; }, stepLimit));
    key(QStringLiteral("ctrl+w"));
    ASSERT_TRUE(spinUntil([] { return !settingsWindow().has_value(); }, stepLimit));

    click(m_icon->center());
    ASSERT_FALSE(waitForPopover(QSize(380, 150)).isNull()) << "no popover";
    ASSERT_TRUE(settledPopoverGeometry());
    shot(QStringLiteral("the-other-account"));
    EXPECT_FALSE(popoverShowsMark(redMark, 40)) << "the banner offers the signed-out account's task";
    // The header, at the top once no banner stands above it.
    EXPECT_TRUE(spinUntil([&] { return avatarInPopover(samColor).has_value(); }, stepLimit))
        << "the popover does not show the other account";
    key(QStringLiteral("Escape"));
    ASSERT_TRUE(spinUntil([] { return !popoverGeometry().has_value(); }, stepLimit));

    // The first account signed in again, from the Account tab's token field.
    ASSERT_NO_FATAL_FAILURE(openSettingsFromTrayMenu());
    mark = fake().requests().size();
    type(token);
    key(QStringLiteral("Return"));
    ASSERT_TRUE(waitForAccounts({7002, 7001}, 7001)) << "the first account was not signed in again";
    ASSERT_TRUE(spinUntil([&] { return requestsWith(token, mark, "team") >= 1; }, stepLimit));
    key(QStringLiteral("ctrl+w"));
    ASSERT_TRUE(spinUntil([] { return !settingsWindow().has_value(); }, stepLimit));

    click(m_icon->center());
    ASSERT_FALSE(waitForPopover(QSize(380, 150)).isNull()) << "no popover";
    ASSERT_TRUE(spinUntil([&] { return popoverShowsMark(redMark, 40); }, stepLimit))
        << "the failure did not come back with its account";
    const std::optional<QRect> withBanner = settledPopoverGeometry();
    ASSERT_TRUE(withBanner);
    shot(QStringLiteral("failure-back-on-the-banner"));
    const int height = bannerHeight();
    ASSERT_GT(height, 40) << "no banner found at the popover's top";
    // The banner's Retry is the last line of the banner, right of its icon.
    click(withBanner->topLeft() + QPoint(52, height - 18));
    ASSERT_TRUE(waitForCreations(2)) << "the banner's Retry sent nothing";
    EXPECT_EQ(m_service->createdNames(), (QStringList{flakyName, flakyName}));
    const std::vector<RecordedRequest> creations = fake().requestsTo("POST", "list/901/task");
    EXPECT_EQ(creations.back().header("Authorization").value_or(""), token.toStdString()) << "sent for another account";
}

// The road of a recording, signed in with the last list: "Record Screen…" from the tray's
// menu, the setup sheet (with the microphone switched off there), a region
// dragged out in the chooser, the countdown, three seconds of recording, Stop on the bar,
// "Attach to task" in the review, and a task created with the movie.
class RecordingRoad : public RoadOfOneTaskSignedIn
{
protected:
    void scriptService() override
    {
        RoadOfOneTaskSignedIn::scriptService();
        fake().on("POST", "task/86e20001/attachment",
                  FakeReply::json(R"({"id":"att-1","url":"https://files.example/recording.mov","title":"recording.mov"})"));
    }

    // The first visible window whose title matches `pattern`, once it shows.
    static std::optional<QRect> waitForTitled(const QString &pattern)
    {
        std::optional<QRect> found;
        spinUntil(
            [&] {
                const QStringList ids =
                    DesktopDriver::run(QStringLiteral("xdotool"), {QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                                                                   QStringLiteral("--name"), pattern})
                        .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
                for (const QString &id : ids) {
                    const QRect rect = windowGeometry(id);
                    if (rect.width() > 1 && rect.height() > 1) {
                        found = rect;
                        return true;
                    }
                }
                return false;
            },
            stepLimit);
        return found;
    }

    static bool titledIsGone(const QString &pattern)
    {
        return spinUntil(
            [&] {
                return DesktopDriver::run(QStringLiteral("xdotool"), {QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                                                                      QStringLiteral("--name"), pattern})
                    .trimmed()
                    .isEmpty();
            },
            stepLimit);
    }

    static void drag(QPoint from, QPoint to)
    {
        const auto at = [](QPoint p) { return QStringList{QString::number(p.x()), QString::number(p.y())}; };
        DesktopDriver::run(QStringLiteral("xdotool"), QStringList{QStringLiteral("mousemove")} + at(from));
        settle();
        DesktopDriver::run(QStringLiteral("xdotool"), {QStringLiteral("mousedown"), QStringLiteral("1")});
        for (int step = 1; step <= 4; ++step) {
            const QPoint p = from + (to - from) * step / 4;
            DesktopDriver::run(QStringLiteral("xdotool"), QStringList{QStringLiteral("mousemove")} + at(p));
            settle();
        }
        DesktopDriver::run(QStringLiteral("xdotool"), {QStringLiteral("mouseup"), QStringLiteral("1")});
        settle();
    }

    // "Record Screen…", the second entry of the tray's menu: the popover opens with the
    // recording's setup sheet and takes the keyboard.
    void openTheSetupSheetFromTheMenu()
    {
        chooseInTrayMenu(2);
        ASSERT_FALSE(waitForPopover(QSize(380, 250)).isNull()) << "no setup sheet";
        ASSERT_TRUE(spinUntil(popoverHasKeyboard, stepLimit)) << "the popover did not take the keyboard";
        settle();
    }

    // The sheet's "Choose Screen…", the control after its first one, opens the chooser.
    void chooseScreenFromTheSetupSheet()
    {
        key(QStringLiteral("Tab"));
        key(QStringLiteral("Return"));
        ASSERT_TRUE(waitForTitled(QStringLiteral("^Choose what to record$"))) << "no chooser";
    }

    // "Record Screen…" of the tray's menu, "Choose Screen…" of the sheet, and `region` dragged
    // out in the chooser: the countdown runs from here.
    void chooseARegionToRecord(const QRect &region)
    {
        ASSERT_TRUE(waitForRequests("GET", "list/901/field", 1));
        ASSERT_NO_FATAL_FAILURE(openTheSetupSheetFromTheMenu());
        ASSERT_NO_FATAL_FAILURE(chooseScreenFromTheSetupSheet());
        drag(region.topLeft(), region.bottomRight());
        ASSERT_TRUE(titledIsGone(QStringLiteral("^Choose what to record$")));
    }

    // The movie of an attachment upload: its one file part.
    static QByteArray movieOf(const RecordedRequest &upload)
    {
        if (upload.multipartFiles.size() != 1) {
            return {};
        }
        return QByteArray::fromStdString(upload.multipartFiles.front().second);
    }
};

TEST_F(RecordingRoad, ARegionIsRecordedReviewedAndAttachedToANewTask)
{
    ASSERT_TRUE(waitForRequests("GET", "list/901/field", 1));

    // "Record Screen…", the second entry of the tray's menu.
    DesktopDriver::click(m_icon->center(), 3);
    settle();
    shot(QStringLiteral("menu"));
    key(QStringLiteral("Down"));
    key(QStringLiteral("Down"));
    key(QStringLiteral("Return"));
    ASSERT_FALSE(waitForPopover(QSize(380, 250)).isNull()) << "no setup sheet";
    ASSERT_TRUE(spinUntil(popoverHasKeyboard, stepLimit)) << "the popover did not take the keyboard";
    settle();
    // From "Quality" to "Record microphone", which goes off and is saved at once.
    key(QStringLiteral("Tab"));
    key(QStringLiteral("space"));
    ASSERT_TRUE(spinUntil(
        [&] {
            QFile settings(m_home.filePath(QStringLiteral("data/KestrikBar/settings.json")));
            return settings.open(QIODevice::ReadOnly)
                   && QJsonDocument::fromJson(settings.readAll()).object().value(QStringLiteral("recordingCaptureMicrophone"))
                          == QJsonValue(false);
        },
        stepLimit))
        << "the microphone switch was not saved";
    shot(QStringLiteral("setup-sheet"));
    key(QStringLiteral("Return"));  // "Choose Screen…"

    const std::optional<QRect> chooser = waitForTitled(QStringLiteral("^Choose what to record$"));
    ASSERT_TRUE(chooser) << "no chooser";
    shot(QStringLiteral("chooser"));
    const QRect region(200, 240, 640, 360);
    drag(region.topLeft(), region.bottomRight());
    ASSERT_TRUE(titledIsGone(QStringLiteral("^Choose what to record$")));
    shot(QStringLiteral("countdown"));

    // The bar appears once the countdown is over and the recording runs.
    const std::optional<QRect> bar = waitForTitled(QStringLiteral("^Recording$"));
    ASSERT_TRUE(bar) << "no recording bar";
    spinUntil([] { return false; }, 3500ms);  // three seconds of recording
    shot(QStringLiteral("recording"));
    // "Stop" stands at the bar's right end.
    click(QPoint(bar->right() - 14 - 28, bar->y() + 26));

    const std::optional<QRect> review = waitForTitled(QStringLiteral("^Review Recording$"));
    ASSERT_TRUE(review) << "no review window";
    EXPECT_TRUE(titledIsGone(QStringLiteral("^Recording$"))) << "the bar stayed";
    spinUntil([] { return false; }, 1s);  // a moment of the movie playing
    shot(QStringLiteral("review"));
    // "Attach to task" stands alone at the window's bottom right.
    click(QPoint(review->right() - 12 - 45, review->bottom() - 12 - 10));
    ASSERT_TRUE(titledIsGone(QStringLiteral("^Review Recording$"))) << "the review stayed";

    // The popover comes back with a fresh draft holding the movie.
    ASSERT_FALSE(waitForPopover(QSize(380, 250)).isNull()) << "the popover did not come back";
    ASSERT_TRUE(spinUntil(popoverHasKeyboard, stepLimit));
    settle();
    shot(QStringLiteral("attached"));
    type(QStringLiteral("Screen recording of the leak"));
    key(QStringLiteral("ctrl+Return"));
    ASSERT_TRUE(waitForCreations(1));
    ASSERT_TRUE(waitForRequests("POST", "task/86e20001/attachment", 1)) << "the movie was not uploaded";
    shot(QStringLiteral("created"));

    EXPECT_EQ(m_service->createdNames(), QStringList{QStringLiteral("Screen recording of the leak")});
    const RecordedRequest upload = fake().requestsTo("POST", "task/86e20001/attachment").front();
    const QByteArray movie = movieOf(upload);
    ASSERT_FALSE(movie.isEmpty()) << "no movie in the upload";
    EXPECT_TRUE(QString::fromStdString(upload.multipartFiles.front().first).endsWith(QStringLiteral(".mov")));
    const QString received = m_home.filePath(QStringLiteral("received.mov"));
    QFile file(received);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(movie);
    file.close();
    const std::optional<MovieFacts> facts = probeMovie(received);
    ASSERT_TRUE(facts) << "the received movie cannot be read";
    EXPECT_EQ(facts->videoCodec, QStringLiteral("h264"));
    EXPECT_EQ(facts->size, region.size());
    EXPECT_GE(facts->duration, 2.0);
    EXPECT_LE(facts->duration, 8.0);
    EXPECT_GE(facts->videoFrames, 30);
    EXPECT_TRUE(facts->audioCodec.isEmpty()) << "the microphone was off";
}

// The road of a recording that fills the disk: the app's temporary folder lies on a small disk
// of its own and the recorded region shows a busy picture, so the movie grows at its full bit
// rate. No Stop is clicked: the recording stops by itself once the disk is full, the review
// opens with the movie recorded until then, which plays, and Discard removes it.
class RecordingOnAFullDisk : public RecordingRoad
{
protected:
    // A picture that changes all over at every frame, as a video playing on the screen would.
    class BusyPicture : public QWidget
    {
    public:
        BusyPicture()
        {
            setWindowFlags(Qt::FramelessWindowHint | Qt::WindowDoesNotAcceptFocus);
            setAttribute(Qt::WA_OpaquePaintEvent);
            m_timer.callOnTimeout(this, qOverload<>(&QWidget::update));
            m_timer.start(30);
        }

    protected:
        void paintEvent(QPaintEvent *) override
        {
            QImage noise(size(), QImage::Format_RGB32);
            m_random.fillRange(reinterpret_cast<quint32 *>(noise.bits()), noise.sizeInBytes() / 4);
            QPainter(this).drawImage(0, 0, noise);
        }

    private:
        QTimer m_timer;
        QRandomGenerator m_random{44};
    };

    RecordingOnAFullDisk()
    {
        // The test session has no sound server.
        m_launchSettings.insert(QStringLiteral("recordingCaptureMicrophone"), false);
    }

    void SetUp() override
    {
        ASSERT_TRUE(QDir().mkpath(m_smallTemp));
        m_disk.emplace(m_smallTemp, 3'000'000);
        if (!m_disk->isMounted()) {
            GTEST_SKIP() << "no disk of its own can be mounted here: " << m_disk->error().toStdString();
        }
        // The app starts from this thread, and so sees the small disk.
        m_launchEnvironment.insert(QStringLiteral("TMPDIR"), m_smallTemp);
        RecordingRoad::SetUp();
    }

    void TearDown() override
    {
        RecordingRoad::TearDown();
        m_disk.reset();
    }

    // The movies in the app's private temporary folder.
    [[nodiscard]] QStringList moviesBeingRecorded() const
    {
        QDir folder(m_smallTemp);
        const QStringList privateFolders = folder.entryList({QStringLiteral("kestrikbar-*")}, QDir::Dirs);
        QStringList movies;
        for (const QString &name : privateFolders) {
            const QDir privateFolder(folder.filePath(name));
            for (const QString &movie : privateFolder.entryList({QStringLiteral("kestrikbar-rec-*")}, QDir::Files)) {
                movies << privateFolder.filePath(movie);
            }
        }
        return movies;
    }

    const QString m_smallTemp = m_home.filePath(QStringLiteral("small-tmp"));
    std::optional<SmallDisk> m_disk;
};

TEST_F(RecordingOnAFullDisk, TheRecordingStopsByItselfAndItsMovieIsReviewed)
{
    const QRect region(200, 240, 640, 360);
    ASSERT_NO_FATAL_FAILURE(chooseARegionToRecord(region));
    BusyPicture busy;
    busy.setGeometry(region);
    busy.show();

    ASSERT_TRUE(waitForTitled(QStringLiteral("^Recording$"))) << "no recording bar";
    shot(QStringLiteral("recording"));
    // Nothing more is done: the disk fills up, and the review comes.
    const std::optional<QRect> review = waitForTitled(QStringLiteral("^Review Recording$"));
    ASSERT_TRUE(review) << "no review window; the disk has " << m_disk->freeBytes() << " bytes free";
    EXPECT_TRUE(titledIsGone(QStringLiteral("^Recording$"))) << "the bar stayed";
    busy.hide();
    settle();
    shot(QStringLiteral("review"));

    // The movie recorded until the disk was full plays to its end.
    const QStringList movies = moviesBeingRecorded();
    ASSERT_EQ(movies.size(), 1) << movies.join(QStringLiteral(", ")).toStdString();
    const std::optional<MovieFacts> facts = probeMovie(movies.front());
    ASSERT_TRUE(facts) << "the kept movie cannot be read";
    EXPECT_EQ(facts->videoCodec, QStringLiteral("h264"));
    EXPECT_EQ(facts->size, region.size());
    EXPECT_GE(facts->duration, 1.0);
    const std::optional<DecodedMovie> decoded = decodeMovie(movies.front());
    ASSERT_TRUE(decoded);
    EXPECT_EQ(qint64(decoded->frames.size()), facts->videoFrames);
    EXPECT_GE(facts->videoFrames, 10);

    // "Discard" stands first at the window's bottom left.
    click(QPoint(review->left() + 12 + 30, review->bottom() - 12 - 10));
    ASSERT_TRUE(titledIsGone(QStringLiteral("^Review Recording$"))) << "the review stayed";
    EXPECT_TRUE(spinUntil([&] { return moviesBeingRecorded().isEmpty(); }, stepLimit)) << "the movie was left";
}

// Where a recording stands when the app is told to quit, how it is told, whether the
// desktop has a notification service to say where the movie went, and the disks the movie
// goes between.
struct QuitWithAMovie
{
    enum class Stage
    {
        countdown, // no movie yet
        recording,
        reviewing,
        attached, // "Attach to task" in the review: the movie is in the task not yet sent
    };
    enum class Notifications
    {
        none,    // no notification service: the session's log alone says where
        shown,   // dunst shows what the app says
        stopped, // dunst holds the name but answers nothing (a hung or busy desktop)
    };
    enum class Disks
    {
        one,                  // the temporary folder and the videos folder on one disk
        temporaryFolderApart, // the temporary folder on a disk of its own: the movie is copied
        fullVideosFolder,     // the videos folder on a full disk of its own: the movie goes home
    };
    const char *name;
    Stage stage;
    int signalNumber; // 0: the tray menu's "Quit KestrikBar"; a signal is sent twice
    Notifications notifications;
    Disks disks = Disks::one;
};

void PrintTo(const QuitWithAMovie &road, std::ostream *out)
{
    *out << road.name;
}

// A region is being recorded, or its movie waits in the review, when the user quits from the
// tray's menu or the session ends the app (a logout's SIGTERM or SIGHUP, Ctrl+C's SIGINT):
// the recording ends as Stop ends it, the movie goes to the user's videos folder (as
// xdg-user-dirs names it) under a dated name, or home when that folder's disk is full, the
// app says where, and exits cleanly. The movie plays whole, and the next start leaves it
// where it is.
class QuittingWithAMovie : public RecordingRoad, public ::testing::WithParamInterface<QuitWithAMovie>
{
protected:
    QuittingWithAMovie()
    {
        // The test session has no sound server.
        m_launchSettings.insert(QStringLiteral("recordingCaptureMicrophone"), false);
        m_launchEnvironment.insert(QStringLiteral("HOME"), m_home.path());
    }

    void SetUp() override
    {
        // The disks are mounted for this thread, from which the app starts, and so sees them.
        switch (GetParam().disks) {
        case QuitWithAMovie::Disks::one:
            break;
        case QuitWithAMovie::Disks::temporaryFolderApart: {
            const QString temporary = m_home.filePath(QStringLiteral("tmp-apart"));
            ASSERT_TRUE(QDir().mkpath(temporary));
            m_disk.emplace(temporary, 64'000'000);
            m_launchEnvironment.insert(QStringLiteral("TMPDIR"), temporary);
            break;
        }
        case QuitWithAMovie::Disks::fullVideosFolder:
            ASSERT_TRUE(QDir().mkpath(m_videos));
            m_disk.emplace(m_videos, 1'000'000);
            break;
        }
        if (m_disk && !m_disk->isMounted()) {
            GTEST_SKIP() << "no disk of its own can be mounted here: " << m_disk->error().toStdString();
        }
        if (GetParam().disks == QuitWithAMovie::Disks::fullVideosFolder) {
            ASSERT_TRUE(m_disk->fill());
        }
        RecordingRoad::SetUp();
    }

    void beforeLaunch() override
    {
        ASSERT_TRUE(QDir().mkpath(m_home.filePath(QStringLiteral("config"))));
        QFile userDirs(m_home.filePath(QStringLiteral("config/user-dirs.dirs")));
        ASSERT_TRUE(userDirs.open(QIODevice::WriteOnly));
        userDirs.write(QStringLiteral("XDG_VIDEOS_DIR=\"%1\"\n").arg(m_videos).toUtf8());
        userDirs.close();
        // What the app tells the session's log is read back.
        m_app.setProcessChannelMode(QProcess::ForwardedOutputChannel);
        if (GetParam().notifications != QuitWithAMovie::Notifications::none) {
            ASSERT_NO_FATAL_FAILURE(startNotificationService());
        }
    }

    void TearDown() override
    {
        if (m_dunst) {
            ::kill(static_cast<pid_t>(m_dunst->process().processId()), SIGCONT);
        }
        RecordingRoad::TearDown();
        m_dunst.reset();
        m_disk.reset();
    }

    // dunst, keeping every notification until closed; on the session's bus for the length
    // of the test (desktop tests run one at a time).
    void startNotificationService()
    {
        const QString config = m_home.filePath(QStringLiteral("config/dunst"));
        ASSERT_TRUE(QDir().mkpath(config));
        QFile dunstrc(config + QStringLiteral("/dunstrc"));
        ASSERT_TRUE(dunstrc.open(QIODevice::WriteOnly));
        dunstrc.write("[global]\n    font = DejaVu Sans 10\n    history_length = 50\n"
                      "[urgency_low]\n    timeout = 0\n[urgency_normal]\n    timeout = 0\n"
                      "[urgency_critical]\n    timeout = 0\n");
        dunstrc.close();
        m_desktop.insert(QStringLiteral("XDG_CONFIG_HOME"), m_home.filePath(QStringLiteral("config")));
        m_dunst = std::make_unique<LaunchedProgram>(QStringLiteral("dunst"), m_desktop);
        ASSERT_TRUE(m_dunst->started());
        ASSERT_TRUE(spinUntil(
            [] {
                return QDBusConnection::sessionBus().interface()->isServiceRegistered(
                    QStringLiteral("org.freedesktop.Notifications"));
            },
            stepLimit))
            << "dunst did not take the notification service";
    }

    [[nodiscard]] static QStringList moviesIn(const QString &folder)
    {
        return QDir(folder).entryList({QStringLiteral("*.mov")}, QDir::Files, QDir::Name);
    }

    // "Stop" on the bar, then, for a movie attached to the task, "Attach to task" in the review.
    void stopAndReview(const QRect &bar)
    {
        // "Stop" stands at the bar's right end.
        click(QPoint(bar.right() - 14 - 28, bar.y() + 26));
        const std::optional<QRect> review = waitForTitled(QStringLiteral("^Review Recording$"));
        ASSERT_TRUE(review) << "no review window";
        if (GetParam().stage != QuitWithAMovie::Stage::attached) {
            return;
        }
        // "Attach to task" stands alone at the window's bottom right; the popover comes back
        // with a fresh task holding the movie.
        click(QPoint(review->right() - 12 - 45, review->bottom() - 12 - 10));
        ASSERT_TRUE(titledIsGone(QStringLiteral("^Review Recording$"))) << "the review stayed";
        ASSERT_FALSE(waitForPopover(QSize(380, 250)).isNull()) << "the popover did not come back";
        settle();
    }

    // The app's private temporary folder.
    [[nodiscard]] QString privateFolder() const
    {
        return m_launchEnvironment.value(QStringLiteral("TMPDIR"), QDir::tempPath()) + QStringLiteral("/kestrikbar-")
               + QString::number(::getuid());
    }

    const QString m_videos = m_home.filePath(QStringLiteral("Clips of mine"));
    QProcessEnvironment m_desktop = QProcessEnvironment::systemEnvironment();
    std::unique_ptr<LaunchedProgram> m_dunst;
    std::optional<SmallDisk> m_disk;
};

TEST_P(QuittingWithAMovie, WhatWasRecordedIsKeptAndTheAppSaysWhere)
{
    using Clock = std::chrono::steady_clock;
    const auto seconds = [](Clock::duration span) { return std::chrono::duration<double>(span).count(); };
    // The recording's countdown, which is never shorter.
    constexpr double countdownSeconds = 5;
    const QRect region(200, 240, 640, 360);
    ASSERT_NO_FATAL_FAILURE(chooseARegionToRecord(region));
    // The countdown of five seconds runs from here; the movie starts after it.
    const Clock::time_point chooserGone = Clock::now();
    const auto quit = [&] {
        if (GetParam().notifications == QuitWithAMovie::Notifications::stopped) {
            ASSERT_EQ(::kill(static_cast<pid_t>(m_dunst->process().processId()), SIGSTOP), 0);
        }
        if (GetParam().signalNumber == 0) {
            chooseInTrayMenu(4); // "Quit KestrikBar", after "Settings…"
        } else {
            // A second request while the first is under way changes nothing.
            ASSERT_EQ(::kill(static_cast<pid_t>(m_app.processId()), GetParam().signalNumber), 0);
            ASSERT_EQ(::kill(static_cast<pid_t>(m_app.processId()), GetParam().signalNumber), 0);
        }
        ASSERT_TRUE(spinUntil([&] { return m_app.state() == QProcess::NotRunning; }, stepLimit))
            << "the app did not quit";
        EXPECT_EQ(m_app.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(m_app.exitCode(), 0);
    };
    if (GetParam().stage == QuitWithAMovie::Stage::countdown) {
        // Nothing is recorded yet: the app quits at once, with nothing to save or say.
        ASSERT_NO_FATAL_FAILURE(quit());
        EXPECT_EQ(moviesIn(m_videos), QStringList());
        const QString log = QString::fromLocal8Bit(m_app.readAllStandardError());
        EXPECT_FALSE(log.contains(QStringLiteral("Screen recording"))) << log.toStdString();
        return;
    }
    const std::optional<QRect> bar = waitForTitled(QStringLiteral("^Recording$"));
    ASSERT_TRUE(bar) << "no recording bar";
    // The bar shows once the capture runs.
    const Clock::time_point barShown = Clock::now();
    // Three seconds of recording, as long as the user chose to record.
    spinUntil([&] { return Clock::now() - barShown >= 3s; }, 10s);
    // The movie ends between these two: asked to stop, and stopped.
    const Clock::time_point stopAsked = Clock::now();
    Clock::time_point stopped;
    if (GetParam().stage != QuitWithAMovie::Stage::recording) {
        ASSERT_NO_FATAL_FAILURE(stopAndReview(*bar));
        stopped = Clock::now();
    }
    shot(QStringLiteral("before-the-quit"));

    ASSERT_NO_FATAL_FAILURE(quit());
    if (GetParam().stage == QuitWithAMovie::Stage::recording) {
        stopped = Clock::now();
    }
    const QString log = QString::fromLocal8Bit(m_app.readAllStandardError());

    // One movie, named for the day and the time, in the folder the user keeps videos in, or
    // home when that folder has no room; nothing of it where it had none.
    const bool videosFolderFull = GetParam().disks == QuitWithAMovie::Disks::fullVideosFolder;
    const QString folder = videosFolderFull ? m_home.path() : m_videos;
    const QStringList movies = moviesIn(folder);
    ASSERT_EQ(movies.size(), 1) << movies.join(QStringLiteral(", ")).toStdString() << "\n" << log.toStdString();
    const QRegularExpression dated(QStringLiteral(R"(^Screen Recording \d{4}-\d\d-\d\d at \d\d\.\d\d\.\d\d\.mov$)"));
    EXPECT_TRUE(dated.match(movies.front()).hasMatch()) << movies.front().toStdString();
    const QString movie = QDir(folder).filePath(movies.front());
    if (videosFolderFull) {
        EXPECT_EQ(QDir(m_videos).entryList(QDir::Files), QStringList{QStringLiteral("filler-0")});
    }

    // The app said where, in the session's log and, with a notification service that answers,
    // on the desktop. One that answers nothing did not keep the app from quitting.
    const QString said = QStringLiteral("It was saved as %1 when KestrikBar quit.").arg(movie);
    EXPECT_TRUE(log.contains(QStringLiteral("KestrikBar: Screen recording saved. ") + said)) << log.toStdString();
    if (GetParam().notifications == QuitWithAMovie::Notifications::shown) {
        const DunstControl dunst(m_desktop);
        EXPECT_EQ(dunst.displayed(), 1);
        dunst.run({QStringLiteral("close-all")});
        EXPECT_EQ(dunst.closed(), QStringList{QStringLiteral("KestrikBar | Screen recording saved | ") + said});
    }

    // The movie plays to its end, and lasts as long as it was recorded: from after the
    // countdown (the bar showed a moment after the capture began) until the quit (or the Stop).
    const auto playsWhole = [&](const QString &path) {
        const std::optional<MovieFacts> facts = probeMovie(path);
        EXPECT_TRUE(facts) << "the movie cannot be read";
        if (!facts) {
            return;
        }
        EXPECT_EQ(facts->videoCodec, QStringLiteral("h264"));
        EXPECT_EQ(facts->size, region.size());
        EXPECT_GE(facts->duration, seconds(stopAsked - barShown) - 0.5);
        EXPECT_LE(facts->duration, seconds(stopped - chooserGone) - countdownSeconds + 0.5);
        // Every picture is decoded; none is kept.
        qint64 decodedPictures = 0;
        ASSERT_TRUE(decodeMovie(path, [&](double) {
            ++decodedPictures;
            return false;
        })) << "the movie cannot be decoded";
        EXPECT_EQ(decodedPictures, facts->videoFrames);
        EXPECT_GE(facts->videoFrames, 10);
    };
    playsWhole(movie);

    // The next start tidies its temporary folder and leaves the movie alone.
    m_app.start(QStringLiteral(KESTRIKBAR_BINARY), {});
    ASSERT_TRUE(m_app.waitForStarted());
    ASSERT_TRUE(DesktopDriver::waitForWindow(QStringLiteral("kestrikbar"), QSize(16, 16), stepLimit))
        << "no tray icon after the restart";
    EXPECT_EQ(moviesIn(folder), movies);
    playsWhole(movie);
}

INSTANTIATE_TEST_SUITE_P(
    RecordingRoad, QuittingWithAMovie,
    ::testing::Values(
        QuitWithAMovie{"TheTrayMenusQuitWhileRecording", QuitWithAMovie::Stage::recording, 0,
                       QuitWithAMovie::Notifications::shown},
        QuitWithAMovie{"SigtermWhileRecording", QuitWithAMovie::Stage::recording, SIGTERM,
                       QuitWithAMovie::Notifications::none},
        QuitWithAMovie{"SighupWhileRecording", QuitWithAMovie::Stage::recording, SIGHUP,
                       QuitWithAMovie::Notifications::none},
        QuitWithAMovie{"SigintWhileRecording", QuitWithAMovie::Stage::recording, SIGINT,
                       QuitWithAMovie::Notifications::shown},
        QuitWithAMovie{"SigtermWhileRecordingWithTheNotificationServiceStopped", QuitWithAMovie::Stage::recording,
                       SIGTERM, QuitWithAMovie::Notifications::stopped},
        QuitWithAMovie{"TheTrayMenusQuitWhileReviewing", QuitWithAMovie::Stage::reviewing, 0,
                       QuitWithAMovie::Notifications::none},
        QuitWithAMovie{"SigtermWhileReviewing", QuitWithAMovie::Stage::reviewing, SIGTERM,
                       QuitWithAMovie::Notifications::shown},
        QuitWithAMovie{"TheTrayMenusQuitWithTheMovieInTheUnsentTask", QuitWithAMovie::Stage::attached, 0,
                       QuitWithAMovie::Notifications::shown},
        QuitWithAMovie{"SigtermWithTheMovieInTheUnsentTask", QuitWithAMovie::Stage::attached, SIGTERM,
                       QuitWithAMovie::Notifications::none},
        QuitWithAMovie{"SigtermDuringTheCountdown", QuitWithAMovie::Stage::countdown, SIGTERM,
                       QuitWithAMovie::Notifications::none},
        QuitWithAMovie{"SigtermWithTheTemporaryFolderApart", QuitWithAMovie::Stage::recording, SIGTERM,
                       QuitWithAMovie::Notifications::none, QuitWithAMovie::Disks::temporaryFolderApart},
        QuitWithAMovie{"TheTrayMenusQuitWithTheVideosFolderFull", QuitWithAMovie::Stage::recording, 0,
                       QuitWithAMovie::Notifications::shown, QuitWithAMovie::Disks::fullVideosFolder}),
    [](const ::testing::TestParamInfo<QuitWithAMovie> &info) { return std::string(info.param.name); });

// The app is killed (SIGKILL, as an out-of-memory kill or a session that gives up waiting does)
// while a recording runs, waits in its review, or is attached to the unsent task: nothing can
// be saved then. The next start finds the movie in the private folder: a finished one is saved
// among the user's videos, named for when it was recorded, and the user is told where, once;
// one whose writing the kill cut short cannot be played, and goes without a word.
class KilledWithAMovie : public QuittingWithAMovie
{
protected:
    // The recordings in the app's private folder: its own movie, or one staged for a task.
    [[nodiscard]] QStringList recordingsLeft() const
    {
        return QDir(privateFolder()).entryList({QStringLiteral("kestrikbar-rec*")}, QDir::Files);
    }
};

TEST_P(KilledWithAMovie, TheNextStartSavesWhatPlaysAndSaysWhereOnce)
{
    const QRect region(200, 240, 640, 360);
    ASSERT_NO_FATAL_FAILURE(chooseARegionToRecord(region));
    const std::optional<QRect> bar = waitForTitled(QStringLiteral("^Recording$"));
    ASSERT_TRUE(bar) << "no recording bar";
    // Some seconds of recording, as long as the user chose to record.
    const auto barShown = std::chrono::steady_clock::now();
    spinUntil([&] { return std::chrono::steady_clock::now() - barShown >= 3s; }, 10s);
    if (GetParam().stage != QuitWithAMovie::Stage::recording) {
        ASSERT_NO_FATAL_FAILURE(stopAndReview(*bar));
    }
    shot(QStringLiteral("before-the-kill"));
    ASSERT_EQ(::kill(static_cast<pid_t>(m_app.processId()), SIGKILL), 0);
    ASSERT_TRUE(spinUntil([&] { return m_app.state() == QProcess::NotRunning; }, stepLimit));
    ASSERT_EQ(recordingsLeft().size(), 1) << "the movie is not where the kill left it";
    EXPECT_EQ(moviesIn(m_videos), QStringList());

    const auto start = [&] {
        m_app.start(QStringLiteral(KESTRIKBAR_BINARY), {});
        ASSERT_TRUE(m_app.waitForStarted());
        ASSERT_TRUE(DesktopDriver::waitForWindow(QStringLiteral("kestrikbar"), QSize(16, 16), stepLimit))
            << "no tray icon after the restart";
    };
    ASSERT_NO_FATAL_FAILURE(start());
    QString log;
    const auto logged = [&](const QString &text) {
        return spinUntil(
            [&] {
                log += QString::fromLocal8Bit(m_app.readAllStandardError());
                return log.contains(text);
            },
            stepLimit);
    };
    if (GetParam().stage == QuitWithAMovie::Stage::recording) {
        // Cut short while written, the movie has no index: it goes, and nothing is said.
        EXPECT_TRUE(spinUntil([&] { return recordingsLeft().isEmpty(); }, stepLimit))
            << recordingsLeft().join(QStringLiteral(", ")).toStdString();
        EXPECT_EQ(moviesIn(m_videos), QStringList());
        log += QString::fromLocal8Bit(m_app.readAllStandardError());
        EXPECT_FALSE(log.contains(QStringLiteral("Screen recording"))) << log.toStdString();
        return;
    }

    ASSERT_TRUE(spinUntil([&] { return moviesIn(m_videos).size() == 1; }, stepLimit)) << "the movie was not saved";
    const QStringList movies = moviesIn(m_videos);
    const QRegularExpression dated(QStringLiteral(R"(^Screen Recording \d{4}-\d\d-\d\d at \d\d\.\d\d\.\d\d\.mov$)"));
    EXPECT_TRUE(dated.match(movies.front()).hasMatch()) << movies.front().toStdString();
    const QString movie = QDir(m_videos).filePath(movies.front());
    const QString said = QStringLiteral("A recording from KestrikBar's last run was saved as %1.").arg(movie);
    EXPECT_TRUE(logged(QStringLiteral("KestrikBar: Screen recording saved. ") + said)) << log.toStdString();
    const DunstControl dunst(m_desktop);
    ASSERT_TRUE(spinUntil([&] { return dunst.displayed() == 1; }, stepLimit)) << "no notification";
    dunst.run({QStringLiteral("close-all")});
    EXPECT_EQ(dunst.closed(), QStringList{QStringLiteral("KestrikBar | Screen recording saved | ") + said});
    const std::optional<MovieFacts> facts = probeMovie(movie);
    ASSERT_TRUE(facts) << "the saved movie cannot be read";
    EXPECT_EQ(facts->videoCodec, QStringLiteral("h264"));
    EXPECT_EQ(facts->size, region.size());
    EXPECT_GE(facts->duration, 2.5);

    // Said once: nothing of it is left for a later start to save again.
    EXPECT_EQ(recordingsLeft(), QStringList());
}

INSTANTIATE_TEST_SUITE_P(
    RecordingRoad, KilledWithAMovie,
    ::testing::Values(QuitWithAMovie{"InTheReview", QuitWithAMovie::Stage::reviewing, SIGKILL,
                                     QuitWithAMovie::Notifications::shown},
                      QuitWithAMovie{"InTheUnsentTask", QuitWithAMovie::Stage::attached, SIGKILL,
                                     QuitWithAMovie::Notifications::shown},
                      QuitWithAMovie{"InTheUnsentTaskWithTheTemporaryFolderApart", QuitWithAMovie::Stage::attached,
                                     SIGKILL, QuitWithAMovie::Notifications::shown,
                                     QuitWithAMovie::Disks::temporaryFolderApart},
                      QuitWithAMovie{"WhileRecording", QuitWithAMovie::Stage::recording, SIGKILL,
                                     QuitWithAMovie::Notifications::shown}),
    [](const ::testing::TestParamInfo<QuitWithAMovie> &info) { return std::string(info.param.name); });

// The road of a recording with the microphone on, as a user ran it: the test's own sound
// server plays a tone, so the bar's badge turns to "Mic connected" once the sound is in the
// movie, and every letter of it is on the screen.
class RecordingWithTheMicrophone : public RecordingRoad
{
protected:
    // Started before the app, which finds it through PULSE_SERVER.
    OwnSoundServer m_sound;

    // The first and last columns of `area` on the screen that hold the badge's green text.
    [[nodiscard]] std::optional<std::pair<int, int>> greenTextColumns(const QRect &area) const
    {
        const QImage screen = lookAtScreen();
        const QColor green = SystemColors::green();
        std::optional<std::pair<int, int>> columns;
        const QRect inside = area.intersected(screen.rect());
        for (int x = inside.left(); x <= inside.right(); ++x) {
            for (int y = inside.top(); y <= inside.bottom(); ++y) {
                const QColor pixel = screen.pixelColor(x, y);
                if (std::abs(pixel.red() - green.red()) + std::abs(pixel.green() - green.green())
                        + std::abs(pixel.blue() - green.blue())
                    < 60) {
                    columns = {columns ? columns->first : x, x};
                    break;
                }
            }
        }
        return columns;
    }
};

TEST_F(RecordingWithTheMicrophone, TheBadgeShowsMicConnectedWhole)
{
    ASSERT_TRUE(m_sound.isRunning()) << m_sound.log().toStdString();
    ASSERT_TRUE(waitForRequests("GET", "list/901/field", 1));

    // "Record Screen…" from the tray's menu, and the sheet's "Choose Screen…" with the
    // microphone on as it is by default.
    ASSERT_NO_FATAL_FAILURE(openTheSetupSheetFromTheMenu());
    ASSERT_NO_FATAL_FAILURE(chooseScreenFromTheSetupSheet());
    drag(QPoint(200, 240), QPoint(840, 600));
    ASSERT_TRUE(titledIsGone(QStringLiteral("^Choose what to record$")));
    ASSERT_TRUE(waitForTitled(QStringLiteral("^Recording$"))) << "no recording bar";

    // The text the badge is drawn in: the desktop's font, 10 pixels, semibold.
    QFont badgeFont = QGuiApplication::font();
    badgeFont.setPixelSize(10);
    badgeFont.setWeight(QFont::DemiBold);
    const int wholeText = QFontMetrics(badgeFont).tightBoundingRect(QStringLiteral("Mic connected")).width();
    std::optional<QRect> bar;
    std::optional<std::pair<int, int>> text;
    const auto lookAtTheBadge = [&] {
        bar = waitForTitled(QStringLiteral("^Recording$"));
        text = bar ? greenTextColumns(*bar) : std::nullopt;
        return text.has_value();
    };
    ASSERT_TRUE(spinUntil(lookAtTheBadge, stepLimit)) << "the badge never turned to \"Mic connected\"";
    // The badge is looked at all through a few seconds of recording, as the time and the size
    // beside it grow; its narrowest look counts.
    int narrowest = text->second - text->first + 1;
    spinUntil([&] {
        if (lookAtTheBadge()) {
            narrowest = std::min(narrowest, text->second - text->first + 1);
        }
        return false;
    }, 3s);
    ASSERT_TRUE(lookAtTheBadge());
    shot(QStringLiteral("mic-connected"));
    // Antialiased edges may fall short of the green by a column on either side; a cut-off
    // letter takes several.
    EXPECT_GE(narrowest, wholeText - 2) << "the badge's text is cut off";

    click(QPoint(bar->right() - 14 - 28, bar->y() + 26));
    EXPECT_TRUE(waitForTitled(QStringLiteral("^Review Recording$"))) << "no review window";
    shot(QStringLiteral("review"));
}

// "Record Screen…" and the recording hot key while the Tasks tab was the last one open: the
// popover opens on the composer's tab with the setup sheet, whose "Choose Screen…" opens the
// chooser.
class RecordingFromTheTasksTab : public RecordingRoad
{
protected:
    RecordingFromTheTasksTab()
    {
        m_launchSettings.insert(QStringLiteral("screenRecordingHotKeyPreset"), QStringLiteral("optionShiftN"));
        // The test session has no sound server.
        m_launchSettings.insert(QStringLiteral("recordingCaptureMicrophone"), false);
    }

    // Opens the popover, goes to the Tasks tab and closes the popover there.
    void leaveOnTheTasksTab()
    {
        click(m_icon->center());
        const QRect popover = waitForPopover(QSize(380, 150));
        ASSERT_FALSE(popover.isNull()) << "no popover";
        const std::size_t loads = fake().requestsTo("GET", "team/301/task").size();
        // The "Tasks" segment, right of "Create".
        click(popover.topLeft() + QPoint(197, 61));
        ASSERT_TRUE(waitForRequests("GET", "team/301/task", loads + 1)) << "the Tasks tab did not open";
        key(QStringLiteral("Escape"));
        ASSERT_TRUE(spinUntil([] { return !popoverGeometry().has_value(); }, stepLimit));
    }

    // From the setup sheet's first control to the next, where Return is "Choose Screen…";
    // the chooser is then cancelled, which brings the popover back, and that is closed.
    void chooseScreenAndCancel(const QString &step)
    {
        ASSERT_FALSE(waitForPopover(QSize(380, 250)).isNull()) << "no popover";
        ASSERT_TRUE(spinUntil(popoverHasKeyboard, stepLimit)) << "the popover did not take the keyboard";
        settle();
        shot(step);
        key(QStringLiteral("Tab"));
        key(QStringLiteral("Return"));
        ASSERT_TRUE(waitForTitled(QStringLiteral("^Choose what to record$"))) << "no setup sheet to choose from";
        key(QStringLiteral("Escape"));
        ASSERT_TRUE(titledIsGone(QStringLiteral("^Choose what to record$")));
        ASSERT_FALSE(waitForPopover(QSize(380, 150)).isNull()) << "the popover did not come back";
        ASSERT_TRUE(spinUntil(popoverHasKeyboard, stepLimit));
        key(QStringLiteral("Escape"));
        ASSERT_TRUE(spinUntil([] { return !popoverGeometry().has_value(); }, stepLimit));
    }
};

TEST_F(RecordingFromTheTasksTab, RecordScreenAndItsHotKeyOpenTheSetupSheet)
{
    ASSERT_TRUE(waitForRequests("GET", "list/901/field", 1));

    ASSERT_NO_FATAL_FAILURE(leaveOnTheTasksTab());
    // "Record Screen…", the second entry of the tray's menu.
    chooseInTrayMenu(2);
    ASSERT_NO_FATAL_FAILURE(chooseScreenAndCancel(QStringLiteral("sheet-from-menu")));

    ASSERT_NO_FATAL_FAILURE(leaveOnTheTasksTab());
    key(QStringLiteral("alt+shift+n"));
    ASSERT_NO_FATAL_FAILURE(chooseScreenAndCancel(QStringLiteral("sheet-from-hot-key")));
}

// "Record Screen…" and the recording hot key right after a task was created, while the
// "Create" tab still holds its result: the setup sheet shows, and "Choose Screen…" in it
// opens the chooser.
TEST_F(RecordingFromTheTasksTab, RecordScreenAndItsHotKeyOpenTheSetupSheetAfterATaskIsCreated)
{
    ASSERT_TRUE(waitForRequests("GET", "list/901/field", 1));

    struct Road
    {
        const char *what;
        std::function<void()> ask;
    };
    const std::vector<Road> roads{
        {"menu",
         [this] {
             // "Record Screen…", the second entry of the tray's menu.
             chooseInTrayMenu(2);
         }},
        {"hot-key", [] { key(QStringLiteral("alt+shift+n")); }},
    };
    std::size_t created = 0;
    for (const Road &road : roads) {
        SCOPED_TRACE(road.what);
        click(m_icon->center());
        ASSERT_FALSE(waitForPopover(QSize(380, 150)).isNull()) << "no popover";
        ASSERT_TRUE(spinUntil(popoverHasKeyboard, stepLimit)) << "the popover did not take the keyboard";
        type(taskName);
        key(QStringLiteral("ctrl+Return"));
        ASSERT_TRUE(waitForCreations(++created));
        ASSERT_TRUE(spinUntil([&] { return popoverShowsMark(greenMark); }, stepLimit)) << "no task result";
        key(QStringLiteral("Escape"));
        ASSERT_TRUE(spinUntil([] { return !popoverGeometry().has_value(); }, stepLimit));

        road.ask();
        ASSERT_NO_FATAL_FAILURE(
            chooseScreenAndCancel(QStringLiteral("sheet-after-a-task-from-") + QString::fromLatin1(road.what)));
    }
}

// A screenshot taken while a submission stays on show waits for the next task: the
// shortcut's picture comes from the desktop's screenshot portal (played on the session bus,
// as a user who picks a region at once), and the submission on show keeps its draft.
class ScreenshotWhileSubmittingRoad : public RoadOfOneTaskSignedIn
{
protected:
    ScreenshotWhileSubmittingRoad()
    {
        m_launchSettings.insert(QStringLiteral("screenshotHotKeyPreset"), QStringLiteral("optionShiftN"));
    }

    void beforeLaunch() override
    {
        QImage picture(120, 90, QImage::Format_RGB32);
        picture.fill(pictureColor);
        const QString file = m_home.filePath(QStringLiteral("Screenshot from the portal.png"));
        ASSERT_TRUE(picture.save(file, "PNG"));
        m_portal = std::make_unique<FakeScreenshotPortal>(
            QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("road-screenshot-portal")));
        ASSERT_TRUE(m_portal->start()) << "the session bus has a screenshot portal already";
        m_portal->picture = file;
    }

    void scriptService() override
    {
        RoadOfOneTaskSignedIn::scriptService();
        fake().onAnything([](const RecordedRequest &request) {
            if (request.method == "POST" && QString::fromStdString(request.path).endsWith(QLatin1String("/attachment"))) {
                return FakeReply::json(R"({"id":"a1","title":"upload"})");
            }
            return FakeReply::json(R"({"err":"Not found","ECODE":"X_404"})", 404);
        });
    }

    // The screenshot shortcut: the popover closes, the portal is asked, and the popover
    // opens again with what the screenshot went to.
    void takeScreenshot(const QString &step)
    {
        const int before = m_portal->requests;
        key(QStringLiteral("alt+shift+n"));
        ASSERT_TRUE(spinUntil([&] { return m_portal->requests == before + 1; }, stepLimit)) << "no screenshot asked for";
        ASSERT_FALSE(waitForPopover(QSize(380, 150)).isNull()) << "the popover did not come back";
        ASSERT_TRUE(spinUntil(popoverHasKeyboard, stepLimit)) << "the popover did not take the keyboard";
        settle();
        shot(step);
    }

    // The attachments sent to the task created last under `name`.
    std::vector<RecordedRequest> uploadsOf(const QString &name)
    {
        const QString id = m_service->idOf(name);
        return id.isEmpty() ? std::vector<RecordedRequest>{}
                            : fake().requestsTo("POST", "task/" + id.toStdString() + "/attachment");
    }

    // Whether an upload carries the portal's picture, as its one file: a PNG of its size and
    // colour.
    static bool carriesThePicture(const RecordedRequest &upload)
    {
        if (upload.multipartFiles.size() != 1) {
            return false;
        }
        const QImage image = QImage::fromData(QByteArray::fromStdString(upload.multipartFiles.front().second), "PNG");
        return image.size() == QSize(120, 90) && image.pixelColor(60, 45) == pictureColor;
    }

    // Waits for the attachment of the task `name` and checks it is the picture, sent once.
    void expectThePictureSentOnceWith(const QString &name)
    {
        ASSERT_TRUE(spinUntil([&] { return !uploadsOf(name).empty(); }, stepLimit)) << "no attachment sent";
        ASSERT_EQ(uploadsOf(name).size(), 1u);
        EXPECT_TRUE(carriesThePicture(uploadsOf(name).front()));
    }

    QString pictureFileToCopy() { return savePictureToCopy(QStringLiteral("Leak photo.png"), pictureColor); }

    // Where the composer's name field is, right under the tabs, when no banner stands above.
    void clickTheNameField()
    {
        const std::optional<QRect> popover = settledPopoverGeometry();
        ASSERT_TRUE(popover);
        click(popover->topLeft() + QPoint(120, 104));
    }

    inline static const QColor pictureColor{0x1E, 0xB4, 0x5A};
    std::unique_ptr<FakeScreenshotPortal> m_portal;
};

// Taken while a slow creation runs: "Create New Task" sends the job on and brings a
// composer that holds the screenshot, and it goes with the task created from there, not
// with the one that was running.
TEST_F(ScreenshotWhileSubmittingRoad, TakenWhileATaskIsCreatedItComesWithTheNextTask)
{
    ASSERT_FALSE(openPopoverWhenSignedIn().isNull()) << "no signed-in popover";
    ASSERT_TRUE(spinUntil(popoverHasKeyboard, stepLimit)) << "the popover did not take the keyboard";
    type(taskName);
    m_service->createGate().close();
    key(QStringLiteral("ctrl+Return"));
    ASSERT_TRUE(waitForCreations(1));
    ASSERT_NO_FATAL_FAILURE(takeScreenshot(QStringLiteral("kept-while-creating")));
    EXPECT_FALSE(thumbnailOnScreenOf(pictureColor)) << "the screenshot shows over the running job";

    // The progress view has the keyboard on "Create New Task".
    key(QStringLiteral("Return"));
    ASSERT_TRUE(waitForThumbnailOf(pictureColor)) << "the next task's composer does not hold the screenshot";
    shot(QStringLiteral("next-task-with-the-screenshot"));
    const QString nextTask = QStringLiteral("Photos of the leak");
    ASSERT_NO_FATAL_FAILURE(clickTheNameField());
    type(nextTask);
    key(QStringLiteral("ctrl+Return"));
    ASSERT_TRUE(waitForCreations(2));
    m_service->createGate().open();

    ASSERT_NO_FATAL_FAILURE(expectThePictureSentOnceWith(nextTask));
    shot(QStringLiteral("next-task-created"));
    EXPECT_EQ(m_service->createdNames(), (QStringList{taskName, nextTask}));
    EXPECT_TRUE(uploadsOf(taskName).empty()) << "the screenshot went to the task that was running";
}

// Taken behind a failure: "Back to editing" brings back the failed task's own text with the
// screenshot added, and sending it again creates that task with the screenshot.
TEST_F(ScreenshotWhileSubmittingRoad, TakenBehindAFailureItJoinsTheFailedTaskBackToEditing)
{
    ASSERT_FALSE(openPopoverWhenSignedIn().isNull()) << "no signed-in popover";
    ASSERT_TRUE(spinUntil(popoverHasKeyboard, stepLimit)) << "the popover did not take the keyboard";
    // The service refuses this name the first time.
    type(flakyName);
    key(QStringLiteral("ctrl+Return"));
    ASSERT_TRUE(waitForCreations(1));
    const QColor red = SystemColors::red();
    ASSERT_TRUE(spinUntil([&] { return markOnScreen(red).has_value(); }, stepLimit)) << "no failure";
    ASSERT_NO_FATAL_FAILURE(takeScreenshot(QStringLiteral("kept-behind-a-failure")));
    ASSERT_TRUE(markOnScreen(red)) << "the failure is no longer on show";

    // "Retry", then "Back to editing".
    const std::vector<QRect> buttons = buttonRowAtTheFoot();
    ASSERT_EQ(buttons.size(), 2u) << "no row of two buttons under the failure";
    click(QPoint(buttons.back().center().x(), buttons.back().top() - 8));
    ASSERT_TRUE(waitForThumbnailOf(pictureColor)) << "the composer does not hold the screenshot";
    shot(QStringLiteral("back-to-editing-with-the-screenshot"));
    ASSERT_NO_FATAL_FAILURE(clickTheNameField());
    key(QStringLiteral("ctrl+Return"));
    ASSERT_TRUE(waitForCreations(2)) << "nothing sent: the failed task's name did not come back";

    ASSERT_TRUE(spinUntil([&] { return !uploadsOf(flakyName).empty(); }, stepLimit)) << "no attachment sent";
    ASSERT_TRUE(spinUntil([&] { return popoverShowsMark(greenMark); }, stepLimit)) << "no task result";
    shot(QStringLiteral("created-with-the-screenshot"));
    EXPECT_EQ(m_service->createdNames(), (QStringList{flakyName, flakyName})) << "the failed task's text was lost";
    ASSERT_EQ(uploadsOf(flakyName).size(), 1u);
    EXPECT_TRUE(carriesThePicture(uploadsOf(flakyName).front()));
}

// A file pasted (Ctrl+V, copied in a file manager) while a slow creation runs waits for the
// next task like a screenshot: typing on sends the job on and begins the next task, whose
// composer holds the file, and it goes with that task once, not with the one running.
TEST_F(ScreenshotWhileSubmittingRoad, AFilePastedWhileATaskIsCreatedComesWithTheNextTask)
{
    const QString copied = pictureFileToCopy();
    ASSERT_FALSE(openPopoverWhenSignedIn().isNull()) << "no signed-in popover";
    ASSERT_TRUE(spinUntil(popoverHasKeyboard, stepLimit)) << "the popover did not take the keyboard";
    type(taskName);
    m_service->createGate().close();
    key(QStringLiteral("ctrl+Return"));
    ASSERT_TRUE(waitForCreations(1));
    offerFileOnClipboard(copied);
    key(QStringLiteral("ctrl+v"));
    settle();
    shot(QStringLiteral("pasted-while-creating"));
    EXPECT_FALSE(thumbnailOnScreenOf(pictureColor)) << "the file shows over the running job";

    const QString nextTask = QStringLiteral("Photos of the leak");
    type(nextTask);
    ASSERT_TRUE(waitForThumbnailOf(pictureColor)) << "the next task's composer does not hold the pasted file";
    shot(QStringLiteral("next-task-with-the-pasted-file"));
    key(QStringLiteral("ctrl+Return"));
    ASSERT_TRUE(waitForCreations(2));
    m_service->createGate().open();

    ASSERT_NO_FATAL_FAILURE(expectThePictureSentOnceWith(nextTask));
    shot(QStringLiteral("next-task-created-with-the-pasted-file"));
    EXPECT_EQ(m_service->createdNames(), (QStringList{taskName, nextTask}));
    EXPECT_TRUE(uploadsOf(taskName).empty()) << "the file went to the task that was running";
}

// A file pasted behind a failure waits for the next task too: typing on sets the failure
// aside to the banner and begins the next task, whose composer holds the file, and it goes
// with that task once.
TEST_F(ScreenshotWhileSubmittingRoad, AFilePastedBehindAFailureComesWithTheTaskTypedNext)
{
    const QString copied = pictureFileToCopy();
    ASSERT_FALSE(openPopoverWhenSignedIn().isNull()) << "no signed-in popover";
    ASSERT_TRUE(spinUntil(popoverHasKeyboard, stepLimit)) << "the popover did not take the keyboard";
    // The service refuses this name the first time.
    type(flakyName);
    key(QStringLiteral("ctrl+Return"));
    ASSERT_TRUE(waitForCreations(1));
    const QColor red = SystemColors::red();
    ASSERT_TRUE(spinUntil([&] { return markOnScreen(red).has_value(); }, stepLimit)) << "no failure";
    offerFileOnClipboard(copied);
    key(QStringLiteral("ctrl+v"));
    settle();
    shot(QStringLiteral("pasted-behind-a-failure"));
    ASSERT_TRUE(markOnScreen(red)) << "the failure is no longer on show";
    EXPECT_FALSE(thumbnailOnScreenOf(pictureColor)) << "the file shows over the failure";

    const QString nextTask = QStringLiteral("Photos of the leak");
    type(nextTask);
    ASSERT_TRUE(waitForThumbnailOf(pictureColor)) << "the next task's composer does not hold the pasted file";
    shot(QStringLiteral("typed-on-with-the-pasted-file"));
    key(QStringLiteral("ctrl+Return"));
    ASSERT_TRUE(waitForCreations(2));

    ASSERT_NO_FATAL_FAILURE(expectThePictureSentOnceWith(nextTask));
    EXPECT_EQ(m_service->createdNames(), (QStringList{flakyName, nextTask}));
}

// The screenshot shortcut with a template pinned to a list of a workspace the app has not
// browsed yet, whose lists the service is slow to give: the popover comes back at once with
// the screenshot and the template's name, and a task sent from there waits for the
// template's list.
class ScreenshotTemplateLookUpRoad : public ScreenshotWhileSubmittingRoad
{
protected:
    ScreenshotTemplateLookUpRoad()
    {
        const QString id = QStringLiteral("6F1C2A3B-4D5E-4F60-8A7B-9C0D1E2F3A4B");
        m_launchSettings.insert(
            QStringLiteral("templates"),
            QJsonArray{QJsonObject{{QStringLiteral("id"), id},
                                   {QStringLiteral("name"), QStringLiteral("Site report")},
                                   {QStringLiteral("listID"), QStringLiteral("902")},
                                   {QStringLiteral("listPath"), QStringLiteral("Inspections › Site visits")},
                                   {QStringLiteral("taskName"), templateTaskName},
                                   {QStringLiteral("status"), QStringLiteral("reading")},
                                   {QStringLiteral("tags"), QJsonArray{QStringLiteral("urgent")}}}});
        m_launchSettings.insert(QStringLiteral("screenshotTemplateID"), id);
    }

    void scriptService() override
    {
        ScreenshotWhileSubmittingRoad::scriptService();
        // A second workspace, whose spaces come only once the test lets them.
        fake().on("GET", "team",
                  FakeReply::json(R"({"teams":[{"id":"301","name":"Baker Property","color":"#40bc86"},)"
                                  R"({"id":"302","name":"Baker Inspections","color":"#4194f6"}]})"));
        m_spaces.close();
        fake().onHandler("GET", "team/302/space", [this](const RecordedRequest &) {
            m_spaces.pass();
            return FakeReply::json(R"({"spaces":[{"id":"502","name":"Inspections","archived":false,"statuses":[)"
                                   R"({"status":"to do","type":"open"},{"status":"reading","type":"custom"}]}]})");
        });
        fake().on("GET", "space/502/folder", FakeReply::json(R"({"folders":[]})"));
        fake().on("GET", "space/502/list",
                  FakeReply::json(R"({"lists":[{"id":"902","name":"Site visits","archived":false}]})"));
        fake().on("GET", "list/902/member", FakeReply::json(R"({"members":[]})"));
        fake().on("GET", "list/902/field", FakeReply::json(R"({"fields":[]})"));
        fake().on("GET", "space/502/tag", FakeReply::json(R"({"tags":[{"name":"urgent"}]})"));
        fake().onHandler("POST", "list/902/task", [](const RecordedRequest &request) {
            QJsonObject task{{QStringLiteral("id"), QStringLiteral("86e2s902")},
                             {QStringLiteral("name"), RoadService::bodyOf(request).value(QStringLiteral("name"))},
                             {QStringLiteral("url"), RoadService::taskURL(QStringLiteral("86e2s902"))}};
            return FakeReply::json(QJsonDocument(task).toJson(QJsonDocument::Compact).toStdString());
        });
    }

    void TearDown() override
    {
        m_spaces.open();
        ScreenshotWhileSubmittingRoad::TearDown();
    }

    // The screenshot shortcut from a closed popover, as at any moment of the day: the popover
    // comes back with the screenshot while the template's list is looked up, and the task's
    // name is typed on after the template's.
    void takeTheScreenshotAndType(const QString &typed)
    {
        ASSERT_TRUE(waitForRequests("GET", "user", 1) && waitForRequests("GET", "list/901/field", 1))
            << "the stored account was not signed in";
        const int before = m_portal->requests;
        key(QStringLiteral("alt+shift+n"));
        ASSERT_TRUE(spinUntil([&] { return m_portal->requests == before + 1; }, stepLimit)) << "no screenshot asked for";
        ASSERT_TRUE(waitForRequests("GET", "team/302/space", 1)) << "the template's list was not looked up";
        ASSERT_FALSE(waitForPopover(QSize(380, 150)).isNull()) << "no popover while the template's list is looked up";
        ASSERT_TRUE(waitForThumbnailOf(pictureColor)) << "the composer does not hold the screenshot";
        ASSERT_TRUE(spinUntil(popoverHasKeyboard, stepLimit)) << "the popover did not take the keyboard";
        shot(QStringLiteral("screenshot-while-the-list-is-looked-up"));
        ASSERT_NO_FATAL_FAILURE(clickTheNameField());
        key(QStringLiteral("End"));
        type(typed);
    }

    // Lets the second workspace's spaces go and waits until the app has its lists.
    void letTheListsCome()
    {
        m_spaces.open();
        ASSERT_TRUE(waitForRequests("GET", "space/502/list", 1) && waitForRequests("GET", "space/502/folder", 1))
            << "the template's list was not looked up";
    }

    // Whether the open popover shows a line of text as wide as `text` in the font of the
    // progress view's line: some run of rows with something drawn on them spans that width.
    bool popoverShowsALineAsWideAs(const QString &text) const
    {
        QFont font = QGuiApplication::font();
        font.setPointSizeF(std::max(7.0, font.pointSizeF() * 12.0 / 13.0));
        const int width = QFontMetrics(font).tightBoundingRect(text).width();
        const std::optional<QRect> popover = popoverGeometry();
        if (!popover) {
            return false;
        }
        const QImage screen = lookAtScreen();
        const QRect area = popover->adjusted(4, 4, -4, -4).intersected(screen.rect());
        int left = -1;
        int right = -1;
        for (int y = area.top(); y <= area.bottom() + 1; ++y) {
            int rowLeft = -1;
            int rowRight = -1;
            if (y <= area.bottom()) {
                const QColor background = screen.pixelColor(popover->left() + 2, y);
                for (int x = area.left(); x <= area.right(); ++x) {
                    if (differ(screen.pixelColor(x, y), background)) {
                        rowLeft = rowLeft < 0 ? x : rowLeft;
                        rowRight = x;
                    }
                }
            }
            if (rowLeft >= 0) {
                left = left < 0 ? rowLeft : std::min(left, rowLeft);
                right = std::max(right, rowRight);
            } else if (left >= 0) {
                // Antialiased edges may fall short by a column on either side.
                if (std::abs(right - left + 1 - width) <= 3) {
                    return true;
                }
                left = right = -1;
            }
        }
        return false;
    }

    // What the service was asked to create in the template's list.
    std::vector<RecordedRequest> createdInTheTemplatesList() { return fake().requestsTo("POST", "list/902/task"); }

    inline static const QString templateTaskName = QStringLiteral("Site report: ");
    inline static const QString findingTheList = QStringLiteral("Finding the template's list…");
    ReplyGate m_spaces;
};

// Sent while the template's list is looked up, the task waits, and the popover says so;
// nothing goes to the list the header shows. Once the list is found the task goes there,
// once, with the template's status and tags and the screenshot, and the header follows.
TEST_F(ScreenshotTemplateLookUpRoad, ATaskSentWhileTheListIsLookedUpWaitsAndGoesToTheTemplatesList)
{
    ASSERT_NO_FATAL_FAILURE(takeTheScreenshotAndType(QStringLiteral("broken gate")));
    const QString sent = templateTaskName + QStringLiteral("broken gate");
    key(QStringLiteral("ctrl+Return"));
    ASSERT_TRUE(spinUntil([&] { return popoverShowsALineAsWideAs(findingTheList); }, stepLimit))
        << "the popover does not say the template's list is being found";
    shot(QStringLiteral("waiting-for-the-templates-list"));
    EXPECT_FALSE(popoverShowsMark(greenMark)) << "a result while the list is looked up";
    EXPECT_TRUE(fake().requestsTo("POST", "list/901/task").empty()) << "sent to the list the header shows";
    EXPECT_TRUE(createdInTheTemplatesList().empty());

    ASSERT_NO_FATAL_FAILURE(letTheListsCome());
    ASSERT_TRUE(spinUntil([&] { return popoverShowsMark(greenMark); }, stepLimit)) << "no task result";
    shot(QStringLiteral("created-in-the-templates-list"));
    ASSERT_EQ(createdInTheTemplatesList().size(), 1U);
    const QJsonObject body = RoadService::bodyOf(createdInTheTemplatesList().front());
    EXPECT_EQ(body.value(QStringLiteral("name")).toString(), sent);
    EXPECT_EQ(body.value(QStringLiteral("status")).toString(), QStringLiteral("reading"));
    EXPECT_EQ(body.value(QStringLiteral("tags")).toArray(), QJsonArray{QStringLiteral("urgent")});
    EXPECT_TRUE(fake().requestsTo("POST", "list/901/task").empty()) << "sent to the list the header shows too";
    ASSERT_TRUE(spinUntil([&] { return !fake().requestsTo("POST", "task/86e2s902/attachment").empty(); }, stepLimit))
        << "the screenshot did not go with the task";
    ASSERT_EQ(fake().requestsTo("POST", "task/86e2s902/attachment").size(), 1U);
    EXPECT_TRUE(carriesThePicture(fake().requestsTo("POST", "task/86e2s902/attachment").front()));
}

// Sent to the background ("Create New Task") while it waits, the task still goes to the
// template's list once it is found; the composer it left for has moved on, so the late list
// changes neither its header nor the next task typed meanwhile, which goes where the header
// says, without the template's values.
TEST_F(ScreenshotTemplateLookUpRoad, ATaskThatWaitsInTheBackgroundLeavesTheHeaderAndTheNextTaskAsTheyWere)
{
    ASSERT_NO_FATAL_FAILURE(takeTheScreenshotAndType(QStringLiteral("broken gate")));
    key(QStringLiteral("ctrl+Return"));
    ASSERT_TRUE(spinUntil([&] { return popoverShowsALineAsWideAs(findingTheList); }, stepLimit))
        << "the popover does not say the template's list is being found";
    // The progress view has the keyboard on "Create New Task"; the composer comes back empty,
    // with the keyboard in its name.
    key(QStringLiteral("Return"));
    ASSERT_TRUE(spinUntil([&] { return !thumbnailOnScreenOf(pictureColor) && !popoverShowsALineAsWideAs(findingTheList); },
                          stepLimit))
        << "the composer did not come back empty";
    ASSERT_TRUE(spinUntil(popoverHasKeyboard, stepLimit)) << "the popover did not take the keyboard";
    const QString next = QStringLiteral("Order more tape");
    type(next);

    ASSERT_NO_FATAL_FAILURE(letTheListsCome());
    ASSERT_TRUE(spinUntil([&] { return !createdInTheTemplatesList().empty(); }, stepLimit))
        << "the task that waited was not sent";
    const QJsonObject waited = RoadService::bodyOf(createdInTheTemplatesList().front());
    EXPECT_EQ(waited.value(QStringLiteral("name")).toString(), templateTaskName + QStringLiteral("broken gate"));
    EXPECT_EQ(waited.value(QStringLiteral("status")).toString(), QStringLiteral("reading"));
    ASSERT_TRUE(spinUntil([&] { return fake().inFlight() == 0; }, stepLimit));
    settle();
    shot(QStringLiteral("next-task-after-the-lists-came"));

    key(QStringLiteral("ctrl+Return"));
    ASSERT_TRUE(spinUntil([&] { return !fake().requestsTo("POST", "list/901/task").empty()
                                       || createdInTheTemplatesList().size() > 1; },
                          stepLimit))
        << "the next task was not sent";
    EXPECT_EQ(createdInTheTemplatesList().size(), 1U) << "the next task went to the template's list";
    ASSERT_EQ(m_service->createdNames(), QStringList{next});
    const QJsonObject body = RoadService::bodyOf(fake().requestsTo("POST", "list/901/task").back());
    EXPECT_TRUE(body.value(QStringLiteral("tags")).toArray().isEmpty()) << "the template's tags came to the next task";
    EXPECT_NE(body.value(QStringLiteral("status")).toString(), QStringLiteral("reading"))
        << "the template's status came to the next task";
    EXPECT_TRUE(uploadsOf(next).empty()) << "the screenshot came again";
}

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

// The Tasks tab of a signed-in launch with the due-count badge on: the user's open tasks in
// their due-date sections, narrowed by a search and completed from a row's "More actions"
// menu, each load asked for once whether the tab or the badge wants it. What the tab shows
// is read back through its rows' "Copy link", one row after the other.
class TasksTabRoad : public RoadOfOneTaskSignedIn
{
protected:
    TasksTabRoad() { m_launchSettings.insert(QStringLiteral("showDueCountBadge"), true); }

    struct Listed
    {
        QString id;
        QString name;
        QDateTime due;
        std::int64_t assignee;
    };

    void scriptService() override
    {
        RoadOfOneTaskSignedIn::scriptService();
        const QDateTime now = QDateTime::currentDateTime();
        // Due today whatever the hour: a minute ago, or a second into the day just begun.
        const QDateTime today = std::max(now.addSecs(-60), QDateTime(now.date(), QTime(0, 0, 1)));
        m_tasks = {{QStringLiteral("86later"), QStringLiteral("Order the spare parts"), now.addDays(3), 7001},
                   {QStringLiteral("86plumber"), QStringLiteral("Call the plumber"), today, 7001},
                   {QStringLiteral("86alex"), QStringLiteral("Check the alarm"), QDateTime(now.date(), QTime(0, 0)), 7002},
                   {QStringLiteral("86overdue"), QStringLiteral("Renew the boiler certificate"), now.addDays(-2), 7001}};
        fake().onHandler("GET", "team/301/task", [this](const RecordedRequest &) { return openTasks(); });
        fake().onHandler("PUT", "task/86plumber", [this](const RecordedRequest &request) {
            std::lock_guard lock(m_tasksMutex);
            std::erase_if(m_tasks, [](const Listed &task) { return task.id == QLatin1String("86plumber"); });
            return FakeReply::json(R"({"id":"86plumber","name":"Call the plumber","status":)"
                                   + QJsonDocument(RoadService::bodyOf(request)).toJson(QJsonDocument::Compact)
                                         .toStdString()
                                   + "}");
        });
    }

    FakeReply openTasks()
    {
        std::lock_guard lock(m_tasksMutex);
        QJsonArray tasks;
        for (const Listed &task : m_tasks) {
            tasks.append(QJsonObject{
                {QStringLiteral("id"), task.id},
                {QStringLiteral("name"), task.name},
                {QStringLiteral("url"), RoadService::taskURL(task.id)},
                {QStringLiteral("due_date"), QString::number(task.due.toMSecsSinceEpoch())},
                {QStringLiteral("status"),
                 QJsonObject{{QStringLiteral("status"), QStringLiteral("to do")}, {QStringLiteral("color"), QStringLiteral("#d3d3d3")}}},
                {QStringLiteral("list"), QJsonObject{{QStringLiteral("id"), QStringLiteral("901")}, {QStringLiteral("name"), listName}}},
                {QStringLiteral("assignees"), QJsonArray{QJsonObject{{QStringLiteral("id"), static_cast<qint64>(task.assignee)}}}}});
        }
        return FakeReply::json(
            QJsonDocument(QJsonObject{{QStringLiteral("tasks"), tasks}, {QStringLiteral("last_page"), true}})
                .toJson(QJsonDocument::Compact)
                .toStdString());
    }

    // With the keyboard on the first row's "Copy link": copies each row's address in turn,
    // moving on by the five controls of a row's bar, and gives them in the order shown.
    QStringList copyLinksOfRows(int rows)
    {
        QStringList links;
        for (int row = 0; row < rows; ++row) {
            if (row > 0) {
                for (int control = 0; control < 5; ++control) {
                    key(QStringLiteral("Tab"));
                }
            }
            setClipboardText(QString());
            key(QStringLiteral("space"));
            spinUntil([] { return !clipboardText().isEmpty(); }, stepLimit);
            links << clipboardText();
        }
        return links;
    }

    std::mutex m_tasksMutex;
    std::vector<Listed> m_tasks;
};

TEST_F(TasksTabRoad, DueTasksInSectionsASearchNarrowsThemAndMarkCompleteTakesOneAway)
{
    // The desktop's notification service, so that each row offers "Remind me" too.
    FakeNotificationServer notifications(
        QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("road-notifications")));
    ASSERT_TRUE(notifications.start()) << "the session bus has a notification service already";
    ASSERT_TRUE(waitForRequests("GET", "user", 1));
    ASSERT_TRUE(waitForRequests("GET", "list/901/field", 1));
    // The launch's count for the badge, then the popover's (it opens on the composer).
    ASSERT_TRUE(waitForRequests("GET", "team/301/task", 1));
    click(m_icon->center());
    const QRect popover = waitForPopover(QSize(380, 150));
    ASSERT_FALSE(popover.isNull()) << "no signed-in popover";
    ASSERT_TRUE(waitForRequests("GET", "team/301/task", 2));
    const std::size_t before = 2;

    // The "Tasks" segment, right of "Create" beside the mode switch. The switch's count for
    // the badge and the tab's list are one load.
    click(popover.topLeft() + QPoint(197, 61));
    ASSERT_TRUE(waitForRequests("GET", "team/301/task", before + 1));
    for (const RecordedRequest &request : fake().requestsTo("GET", "team/301/task")) {
        EXPECT_NE(std::find(request.queryItems.begin(), request.queryItems.end(),
                            std::pair<std::string, std::string>("assignees[]", "7001")),
                  request.queryItems.end())
            << "only the user's own tasks are asked for";
    }
    ASSERT_TRUE(spinUntil([] { return popoverGeometry() && popoverGeometry()->height() >= 450; }, stepLimit))
        << "the tab did not grow to hold its sections";
    const std::optional<QRect> tab = settledPopoverGeometry();
    ASSERT_TRUE(tab);
    shot(QStringLiteral("tasks-tab"));
    EXPECT_EQ(fake().requestsTo("GET", "team/301/task").size(), before + 1) << "the switch loaded the tasks twice";

    // From the search field: the three chips, then the first row of the list.
    const QPoint searchField = tab->topLeft() + QPoint(190, 136);
    click(searchField);
    for (int i = 0; i < 4; ++i) {
        key(QStringLiteral("Tab"));
    }
    // Overdue, then due today, then later; the task someone else holds is not listed.
    EXPECT_EQ(copyLinksOfRows(3), (QStringList{RoadService::taskURL(QStringLiteral("86overdue")),
                                               RoadService::taskURL(QStringLiteral("86plumber")),
                                               RoadService::taskURL(QStringLiteral("86later"))}));

    // A search narrows the list without asking the service.
    const std::size_t loads = fake().requestsTo("GET", "team/301/task").size();
    click(searchField);
    type(QStringLiteral("plumb"));
    shot(QStringLiteral("searched"));
    EXPECT_EQ(fake().requestsTo("GET", "team/301/task").size(), loads);
    // The clear button is there now too.
    for (int i = 0; i < 5; ++i) {
        key(QStringLiteral("Tab"));
    }
    EXPECT_EQ(copyLinksOfRows(1), QStringList{RoadService::taskURL(QStringLiteral("86plumber"))});

    // "More actions", the last control of the row; its first item is "Mark complete".
    for (int i = 0; i < 4; ++i) {
        key(QStringLiteral("Tab"));
    }
    shot(QStringLiteral("more-actions-focused"));
    chooseInMenu(0);
    ASSERT_TRUE(waitForRequests("PUT", "task/86plumber", 1)) << "no status change was sent";
    const std::vector<RecordedRequest> changes = fake().requestsTo("PUT", "task/86plumber");
    ASSERT_EQ(changes.size(), 1u);
    EXPECT_EQ(RoadService::bodyOf(changes.front()), (QJsonObject{{QStringLiteral("status"), QStringLiteral("complete")}}));
    settle();
    shot(QStringLiteral("completed"));

    // The row has gone: with the search cleared, the later task follows the overdue one.
    click(searchField);
    key(QStringLiteral("ctrl+a"));
    key(QStringLiteral("BackSpace"));
    for (int i = 0; i < 4; ++i) {
        key(QStringLiteral("Tab"));
    }
    EXPECT_EQ(copyLinksOfRows(2), (QStringList{RoadService::taskURL(QStringLiteral("86overdue")),
                                               RoadService::taskURL(QStringLiteral("86later"))}));
    shot(QStringLiteral("after-completion"));

    // Closed and opened again on the Tasks tab: the badge's count and the tab's list, once.
    const std::size_t loadsBeforeReopening = fake().requestsTo("GET", "team/301/task").size();
    key(QStringLiteral("Escape"));
    ASSERT_TRUE(spinUntil([] { return !popoverGeometry().has_value(); }, stepLimit));
    click(m_icon->center());
    // Two tasks are left: the tab is shorter than at the first opening.
    ASSERT_FALSE(waitForPopover(QSize(380, 400)).isNull()) << "the popover did not open on the Tasks tab";
    ASSERT_TRUE(waitForRequests("GET", "team/301/task", loadsBeforeReopening + 1));
    const std::optional<QRect> reopened = settledPopoverGeometry();
    ASSERT_TRUE(reopened);
    shot(QStringLiteral("reopened-on-the-tab"));
    click(reopened->topLeft() + QPoint(190, 136));
    for (int i = 0; i < 4; ++i) {
        key(QStringLiteral("Tab"));
    }
    EXPECT_EQ(copyLinksOfRows(2), (QStringList{RoadService::taskURL(QStringLiteral("86overdue")),
                                               RoadService::taskURL(QStringLiteral("86later"))}));
    EXPECT_EQ(fake().requestsTo("GET", "team/301/task").size(), loadsBeforeReopening + 1)
        << "opening on the tab loaded twice";
}

// "Remind me" of a row is offered only while the desktop's notification service answers, as
// in the composer: without one the bell is off and the keyboard passes it over; once the
// service has come, the tab shown again offers it, and a reminder is kept.
TEST_F(TasksTabRoad, RemindMeFollowsTheDesktopsNotificationService)
{
    ASSERT_TRUE(waitForRequests("GET", "user", 1));
    ASSERT_TRUE(waitForRequests("GET", "list/901/field", 1));
    const auto openTasksTab = [&] {
        click(m_icon->center());
        ASSERT_FALSE(waitForPopover(QSize(380, 150)).isNull()) << "no signed-in popover";
        std::optional<QRect> tab = settledPopoverGeometry();
        ASSERT_TRUE(tab);
        // The popover opens on the tab it was closed on; else the "Tasks" segment, right of
        // "Create" beside the mode switch.
        if (tab->height() < 450) {
            click(tab->topLeft() + QPoint(197, 61));
            ASSERT_TRUE(spinUntil([] { return popoverGeometry() && popoverGeometry()->height() >= 450; }, stepLimit))
                << "the tab did not grow to hold its sections";
            tab = settledPopoverGeometry();
            ASSERT_TRUE(tab);
        }
        // From the search field: the three chips, then the first row's "Copy link".
        click(tab->topLeft() + QPoint(190, 136));
        for (int i = 0; i < 4; ++i) {
            key(QStringLiteral("Tab"));
        }
    };
    const QString reminders = m_home.filePath(QStringLiteral("data/KestrikBar/reminders.json"));
    const auto kept = [&] {
        QFile file(reminders);
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    };

    // No notification service in this session: from "Copy link", "Copy Git branch name" and
    // "Change status" lead to "More actions", whose first item completes the overdue task.
    ASSERT_NO_FATAL_FAILURE(openTasksTab());
    shot(QStringLiteral("no-notification-service"));
    for (int i = 0; i < 3; ++i) {
        key(QStringLiteral("Tab"));
    }
    chooseInMenu(0);
    ASSERT_TRUE(waitForRequests("PUT", "task/86overdue", 1)) << "the third control after Copy link is no menu";
    EXPECT_EQ(RoadService::bodyOf(fake().requestsTo("PUT", "task/86overdue").front()),
              (QJsonObject{{QStringLiteral("status"), QStringLiteral("complete")}}))
        << "the keyboard stopped on a Remind me that cannot remind";
    EXPECT_FALSE(kept().contains(QLatin1String("Renew the boiler certificate")));
    key(QStringLiteral("Escape"));
    ASSERT_TRUE(spinUntil([] { return !popoverGeometry().has_value(); }, stepLimit));

    // The service comes: the tab shown again offers the bell, right after the two copies.
    FakeNotificationServer notifications(
        QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("road-notifications")));
    ASSERT_TRUE(notifications.start()) << "the session bus has a notification service already";
    ASSERT_NO_FATAL_FAILURE(openTasksTab());
    settle();
    shot(QStringLiteral("notification-service"));
    for (int i = 0; i < 2; ++i) {
        key(QStringLiteral("Tab"));
    }
    // "In 30 minutes".
    chooseInMenu(0);
    EXPECT_TRUE(spinUntil([&] { return kept().contains(QLatin1String("Renew the boiler certificate")); }, stepLimit))
        << "no reminder was kept:\n" << kept().toStdString();
}

// A launch with an account signed in whose token is in a collection of the keyring that is
// locked: the settings file names the account active, as after an earlier run.
class LockedKeyringRoad : public RoadOfOneTask
{
protected:
    inline static const QString collectionPassword = QStringLiteral("road-collection");

    void SetUp() override
    {
        if (!DesktopDriver::available() || QGuiApplication::platformName() != QLatin1String("xcb")) {
            GTEST_SKIP() << "needs the test session's X display and keyring";
        }
        ASSERT_NO_FATAL_FAILURE(writeSettings(
            R"({"accounts":[{"id":7001,"displayName":"Robin Baker","email":"robin@example.com",)"
            R"("color":"#7b68ee","initials":"RB"}],"activeAccountID":7001})"));
        m_collection = std::make_unique<KeyringCollection>(collectionPassword);
        ASSERT_TRUE(m_collection->isMade()) << "gnome-keyring made no collection";
        m_collection->store(QString::fromUtf8(appinfo::applicationId), QStringLiteral("kestrik-token-7001"),
                            token.toUtf8());
        m_collection->lock();
        RoadOfOneTask::SetUp();
    }

    void TearDown() override
    {
        RoadOfOneTask::TearDown();
        m_collection.reset();
        clearSecret(QStringLiteral("kestrik-token-7001"));
    }

    std::unique_ptr<KeyringCollection> m_collection;
};

// The popover says the keyring is locked instead of asking for the token, with "Try again"
// under the keyboard; Return shows the keyring's own prompt, and unlocked there, the stored
// account signs in with its one keyring item.
TEST_F(LockedKeyringRoad, ALockedKeyringAtStartIsSaidAndTryAgainUnlocksIt)
{
    // The launch reads the token: the keyring asks to be unlocked, and the person declines.
    ASSERT_TRUE(answerUnlockPrompt(std::nullopt)) << "the launch showed no unlock prompt";
    click(m_icon->center());
    ASSERT_FALSE(waitForPopover(QSize(300, 100)).isNull()) << "no popover";
    ASSERT_TRUE(spinUntil(popoverHasKeyboard, stepLimit)) << "the popover did not take the keyboard";
    shot(QStringLiteral("keyring-locked"));
    EXPECT_TRUE(fake().requests().empty()) << "a request went out without the token";

    // "Try again" has the keyboard: Return closes the popover, which would keep the keyboard
    // from the keyring's prompt, and the keyring asks again; the person unlocks it there.
    key(QStringLiteral("Return"));
    EXPECT_TRUE(spinUntil([] { return !popoverGeometry().has_value(); }, stepLimit)) << "the popover stayed open";
    ASSERT_TRUE(answerUnlockPrompt(collectionPassword)) << "Return showed no unlock prompt: no Try again";
    ASSERT_TRUE(waitForRequests("GET", "team", 1)) << "the stored account was not signed in";
    EXPECT_EQ(fake().requestsTo("GET", "user").front().header("Authorization"), token.toStdString());
    click(m_icon->center());
    ASSERT_FALSE(waitForPopover(QSize(380, 150)).isNull()) << "no signed-in popover";
    shot(QStringLiteral("signed-in-after-unlock"));
    EXPECT_EQ(KeyringCollection::itemCount(QString::fromUtf8(appinfo::applicationId),
                                           QStringLiteral("kestrik-token-7001")),
              1);
}

} // namespace kestrik::test
