// Reminders on a real desktop: the kestrikbar binary and the dunst notification daemon on
// the test session's display, sharing a D-Bus bus of this test's own (so no other test
// sees a notification server). A reminder that fell due while the app was closed shows at
// launch, or once dunst starts when it starts after the app; one due a few seconds later
// shows when its time comes, and a click on each opens its task in the browser (a stand-in
// that notes the address). A backlog that dunst answers late, stopped as a desktop still
// starting may be, shows once, and not again at the next start; one cut off by a kill of the
// app loses none; one cut off by a logout's signal quits the app cleanly and shows none twice
// but those in flight. A kept reminder the app cannot read is kept aside with the file, not
// written over. A created task's notification offers its actions once in dunst's menu.

#include "features/reminders/NotificationScheduler.h"
#include "platform/FreedesktopNotificationCenter.h"
#include "testsupport/DesktopDriver.h"
#include "testsupport/DunstControl.h"
#include "testsupport/FileRights.h"
#include "testsupport/KeptReminder.h"
#include "testsupport/PrivateSessionBus.h"
#include "testsupport/RunTask.h"

#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QProcessEnvironment>
#include <QScopeGuard>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>
#include <ostream>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

using namespace kestrik;
using namespace kestrik::test;
using namespace std::chrono_literals;

namespace {

constexpr auto stepLimit = 30s;

const QString missedURL = QStringLiteral("https://app.kestrik.example/t/86missed");
const QString soonURL = QStringLiteral("https://app.kestrik.example/t/86soon");

bool writeFile(const QString &path, const QByteArray &content, QFile::Permissions permissions = {})
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        return false;
    }
    file.write(content);
    file.close();
    return permissions == QFile::Permissions() || file.setPermissions(permissions);
}

class NotificationsDesktop : public ::testing::Test
{
protected:
    PrivateSessionBus bus;
    QTemporaryDir home;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    std::unique_ptr<LaunchedProgram> dunst;
    std::unique_ptr<LaunchedProgram> app;

    void SetUp() override
    {
        if (!DesktopDriver::available() || QGuiApplication::platformName() != QLatin1String("xcb")) {
            GTEST_SKIP() << "needs the test session's X display";
        }
        ASSERT_TRUE(bus.isRunning()) << "no dbus-daemon";
        ASSERT_TRUE(home.isValid());
        environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), bus.address());
        environment.insert(QStringLiteral("XDG_DATA_HOME"), home.filePath(QStringLiteral("data")));
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath(QStringLiteral("config")));
        environment.insert(QStringLiteral("XDG_CACHE_HOME"), home.filePath(QStringLiteral("cache")));
        // The browser: a stand-in first on the path that notes each address it is given.
        const QString opened = home.filePath(QStringLiteral("opened.txt"));
        ASSERT_TRUE(writeFile(home.filePath(QStringLiteral("bin/xdg-open")),
                              QStringLiteral("#!/bin/sh\nprintf '%s\\n' \"$1\" >> '%1'\n").arg(opened).toUtf8(),
                              QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        environment.insert(QStringLiteral("PATH"),
                           home.filePath(QStringLiteral("bin")) + QLatin1Char(':') + environment.value(QStringLiteral("PATH")));

        // The menu of a notification's actions: a stand-in for dmenu that notes the entries
        // it is offered and chooses "Open in Kestrik".
        ASSERT_TRUE(writeFile(home.filePath(QStringLiteral("bin/menu")),
                              QStringLiteral("#!/bin/sh\ncat > '%1'\ngrep -m1 'Open in Kestrik' '%1'\n")
                                  .arg(home.filePath(QStringLiteral("menu.txt")))
                                  .toUtf8(),
                              QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));

        // Notifications stay until clicked; a left click runs the default action. All are
        // shown at once, and the history keeps every one closed.
        const QByteArray menu = home.filePath(QStringLiteral("bin/menu")).toUtf8();
        ASSERT_TRUE(writeFile(home.filePath(QStringLiteral("config/dunst/dunstrc")),
                              "[global]\n"
                              "    font = DejaVu Sans 10\n"
                              "    notification_limit = 0\n"
                              "    history_length = 1000\n"
                              "    width = 320\n"
                              "    origin = top-left\n"
                              "    offset = 20x60\n"
                              "    mouse_left_click = do_action, close_current\n"
                              "    dmenu = " + menu + "\n"
                              "[urgency_low]\n    timeout = 0\n"
                              "[urgency_normal]\n    timeout = 0\n"
                              "[urgency_critical]\n    timeout = 0\n"));
    }

    // The desktop's notification service comes up.
    void startDunst()
    {
        dunst = std::make_unique<LaunchedProgram>(QStringLiteral("dunst"), environment);
        ASSERT_TRUE(dunst->started());
        ASSERT_TRUE(spinUntil([&] { return bus.hasOwner(QStringLiteral("org.freedesktop.Notifications")); }, stepLimit))
            << "dunst did not take the notification service";
    }

    void TearDown() override
    {
        app.reset();
        dunst.reset();
    }

    QString dunstctl(const QStringList &arguments) { return DunstControl(environment).run(arguments); }

    int displayed() { return DunstControl(environment).displayed(); }

    QString remindersFile() { return home.filePath(QStringLiteral("data/KestrikBar/reminders.json")); }

    QJsonArray keptReminders()
    {
        QFile kept(remindersFile());
        return kept.open(QIODevice::ReadOnly) ? QJsonDocument::fromJson(kept.readAll()).array() : QJsonArray();
    }

    // What dunst was shown: "application | summary | body" of each notification.
    QStringList shownByDunst() { return DunstControl(environment).closed(); }

    // Everything missed over a week away, `count` reminders, is kept for the next start; the
    // lines dunst shows for them, sorted.
    QStringList keepAWeekOfMissedReminders(int count)
    {
        const QDateTime now = QDateTime::currentDateTime();
        QJsonArray reminders;
        QStringList expected;
        for (int i = 0; i < count; ++i) {
            const QString name = QStringLiteral("Missed %1").arg(i, 3, 10, QLatin1Char('0'));
            reminders.append(keptReminder(name, missedURL, now.addDays(-7).addSecs(60 * i)));
            expected << QStringLiteral("KestrikBar | Task reminder | ") + name;
        }
        EXPECT_TRUE(writeFile(remindersFile(), QJsonDocument(reminders).toJson()));
        return expected;
    }

    // The app starts again and shows every reminder it kept; what dunst showed since it
    // started, sorted, a reminder shown twice listed twice. Those on screen are closed first,
    // as a user would: dunst slows down with hundreds on screen.
    QStringList restartAndShowTheRest()
    {
        dunstctl({QStringLiteral("close-all")});
        app = std::make_unique<LaunchedProgram>(QStringLiteral(KESTRIKBAR_BINARY), environment);
        EXPECT_TRUE(app->started());
        EXPECT_TRUE(spinUntil([&] { return keptReminders().isEmpty(); }, 2 * stepLimit))
            << keptReminders().size() << " still kept";
        dunstctl({QStringLiteral("close-all")});
        EXPECT_TRUE(spinUntil([&] { return displayed() == 0; }, stepLimit));
        return shownByDunst();
    }

    QStringList openedAddresses()
    {
        QFile file(home.filePath(QStringLiteral("opened.txt")));
        if (!file.open(QIODevice::ReadOnly)) {
            return {};
        }
        return QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }

};

} // namespace

TEST_F(NotificationsDesktop, RemindersShowWhenDueAndAClickOpensTheirTask)
{
    ASSERT_NO_FATAL_FAILURE(startDunst());
    // Kept by an earlier run of the app: one that fell due an hour ago, one due just after
    // the launch.
    const QDateTime now = QDateTime::currentDateTime();
    QJsonArray reminders{keptReminder(QStringLiteral("Renew the parking permit"), missedURL, now.addSecs(-3600)),
                         keptReminder(QStringLiteral("Call the plumber"), soonURL, now.addSecs(6))};
    const QString file = home.filePath(QStringLiteral("data/KestrikBar/reminders.json"));
    ASSERT_TRUE(writeFile(file, QJsonDocument(reminders).toJson()));

    app = std::make_unique<LaunchedProgram>(QStringLiteral(KESTRIKBAR_BINARY), environment);
    ASSERT_TRUE(app->started());

    // On a busy machine the launch can take until the second one is due too.
    ASSERT_TRUE(spinUntil([&] { return displayed() >= 1; }, stepLimit)) << "the missed reminder did not show";
    ASSERT_TRUE(spinUntil([&] { return displayed() == 2; }, stepLimit)) << "the reminder due after launch did not show";
    EXPECT_GE(QDateTime::currentDateTime(), now.addSecs(5)) << "shown before its second";

    // One click per notification, each on the top one of dunst's window.
    for (int clicks = 1; clicks <= 2; ++clicks) {
        const std::optional<QRect> window = DesktopDriver::waitForWindow(QStringLiteral("dunst"), QSize(10, 10));
        ASSERT_TRUE(window) << "no dunst window";
        DesktopDriver::click(window->topLeft() + QPoint(window->width() / 2, 12));
        ASSERT_TRUE(spinUntil([&] { return openedAddresses().size() == clicks; }, stepLimit))
            << "click " << clicks << " opened nothing";
        ASSERT_TRUE(spinUntil([&] { return displayed() == 2 - clicks; }, stepLimit));
    }
    QStringList opened = openedAddresses();
    opened.sort();
    EXPECT_EQ(opened, (QStringList{missedURL, soonURL}));

    EXPECT_EQ(shownByDunst(), (QStringList{QStringLiteral("KestrikBar | Task reminder | Call the plumber"),
                                           QStringLiteral("KestrikBar | Task reminder | Renew the parking permit")}));

    // Both were taken off the kept reminders.
    EXPECT_TRUE(keptReminders().isEmpty());
}

// The app starts before the desktop's notification service: a reminder missed while it
// was closed stays kept until the service is up, and shows then.
TEST_F(NotificationsDesktop, AReminderMissedWhileClosedWaitsForTheNotificationService)
{
    const QJsonArray reminders{keptReminder(QStringLiteral("Renew the parking permit"), missedURL,
                                             QDateTime::currentDateTime().addSecs(-3600))};
    ASSERT_TRUE(writeFile(home.filePath(QStringLiteral("data/KestrikBar/reminders.json")),
                          QJsonDocument(reminders).toJson()));

    app = std::make_unique<LaunchedProgram>(QStringLiteral(KESTRIKBAR_BINARY), environment);
    ASSERT_TRUE(app->started());
    // The reminders are looked at before the icon goes up.
    ASSERT_TRUE(DesktopDriver::waitForWindow(QStringLiteral("kestrikbar"), QSize(16, 16))) << "no tray icon";
    EXPECT_EQ(keptReminders().size(), 1) << "nobody has taken it yet";

    ASSERT_NO_FATAL_FAILURE(startDunst());
    ASSERT_TRUE(spinUntil([&] { return displayed() == 1; }, stepLimit)) << "not shown when the service came";
    ASSERT_TRUE(spinUntil([&] { return keptReminders().isEmpty(); }, stepLimit));
    // dunst's history holds what was closed.
    dunstctl({QStringLiteral("close")});
    ASSERT_TRUE(spinUntil([&] { return displayed() == 0; }, stepLimit));
    EXPECT_EQ(shownByDunst(), QStringList{QStringLiteral("KestrikBar | Task reminder | Renew the parking permit")});
}

// Everything missed overnight is due at login, while the desktop is still starting: dunst
// is stopped while the app hands the backlog over, and goes on long after the app's usual
// wait for an answer. Each reminder shows once and leaves the kept reminders, and the next
// start shows only a reminder missed since.
TEST_F(NotificationsDesktop, ABacklogDunstAnswersLateShowsOnceAcrossARestart)
{
    ASSERT_NO_FATAL_FAILURE(startDunst());
    const QDateTime now = QDateTime::currentDateTime();
    QJsonArray reminders;
    QStringList expected;
    for (int i = 0; i < 50; ++i) {
        const QString name = QStringLiteral("Overnight %1").arg(i, 2, 10, QLatin1Char('0'));
        reminders.append(keptReminder(name, missedURL, now.addSecs(-3600 + i)));
        expected << QStringLiteral("KestrikBar | Task reminder | ") + name;
    }
    ASSERT_TRUE(writeFile(remindersFile(), QJsonDocument(reminders).toJson()));

    const auto dunstPid = static_cast<pid_t>(dunst->process().processId());
    ASSERT_EQ(::kill(dunstPid, SIGSTOP), 0);
    auto resume = qScopeGuard([dunstPid] { ::kill(dunstPid, SIGCONT); });
    app = std::make_unique<LaunchedProgram>(QStringLiteral(KESTRIKBAR_BINARY), environment);
    ASSERT_TRUE(app->started());
    // The reminders are looked at before the icon goes up.
    ASSERT_TRUE(DesktopDriver::waitForWindow(QStringLiteral("kestrikbar"), QSize(16, 16))) << "no tray icon";
    // dunst goes on only once the app's wait for any other call would be over twice: for
    // its question about the service, then for the notification itself.
    QElapsedTimer stopped;
    stopped.start();
    const std::chrono::milliseconds lateBy = 2 * platform::FreedesktopNotificationCenter::callTimeout + 2s;
    spinUntil([&] { return stopped.elapsed() > lateBy.count(); }, lateBy + 5s);
    resume.dismiss();
    ASSERT_EQ(::kill(dunstPid, SIGCONT), 0);
    ASSERT_TRUE(spinUntil([&] { return keptReminders().isEmpty(); }, 2 * stepLimit))
        << keptReminders().size() << " still kept";

    // The app quits; one more reminder falls due before it starts again.
    app.reset();
    const QString since = QStringLiteral("Missed since");
    QJsonArray kept = keptReminders();
    kept.append(keptReminder(since, soonURL, QDateTime::currentDateTime().addSecs(-1)));
    ASSERT_TRUE(writeFile(remindersFile(), QJsonDocument(kept).toJson()));
    expected << QStringLiteral("KestrikBar | Task reminder | ") + since;
    app = std::make_unique<LaunchedProgram>(QStringLiteral(KESTRIKBAR_BINARY), environment);
    ASSERT_TRUE(app->started());
    ASSERT_TRUE(spinUntil([&] { return keptReminders().isEmpty(); }, stepLimit)) << "the one missed since not shown";

    // dunst's history holds each one closed.
    dunstctl({QStringLiteral("close-all")});
    ASSERT_TRUE(spinUntil([&] { return displayed() == 0; }, stepLimit));
    expected.sort();
    EXPECT_EQ(shownByDunst(), expected);
}

// Everything missed over a week away is due at login, and the app is killed (a crash, a power
// cut) while it hands the backlog to dunst, whatever it has written of it by then: the next
// start shows every reminder not yet shown. Some may show twice; none is lost.
TEST_F(NotificationsDesktop, ABacklogCutOffByAKillLosesNone)
{
    ASSERT_NO_FATAL_FAILURE(startDunst());
    const QStringList expected = keepAWeekOfMissedReminders(60);

    app = std::make_unique<LaunchedProgram>(QStringLiteral(KESTRIKBAR_BINARY), environment);
    ASSERT_TRUE(app->started());
    ASSERT_TRUE(spinUntil([&] { return displayed() >= 1; }, stepLimit)) << "the backlog did not show";
    // dunst holds the calls that come meanwhile, and shows them when it goes on.
    const auto dunstPid = static_cast<pid_t>(dunst->process().processId());
    ASSERT_EQ(::kill(dunstPid, SIGSTOP), 0);
    auto resume = qScopeGuard([dunstPid] { ::kill(dunstPid, SIGCONT); });
    app->process().kill();
    ASSERT_TRUE(app->process().waitForFinished(int(std::chrono::milliseconds(stepLimit).count())));
    app.reset();
    resume.dismiss();
    ASSERT_EQ(::kill(dunstPid, SIGCONT), 0);

    QStringList shown = restartAndShowTheRest();
    shown.removeDuplicates();
    EXPECT_EQ(shown, expected) << "a reminder was lost, or another was shown";
}

// The signals a desktop sends to end the app, in order: a logout sends SIGTERM and, as the
// session goes, SIGHUP; `kill` SIGTERM; Ctrl+C in a terminal SIGINT.
struct EndingSignals
{
    const char *name;
    std::vector<int> signalNumbers;
};

void PrintTo(const EndingSignals &road, std::ostream *out)
{
    *out << road.name;
}

class BacklogCutOffByASignal : public NotificationsDesktop, public ::testing::WithParamInterface<EndingSignals>
{
};

// Everything missed over a week away is due at login, and the app is told to end while it
// hands the backlog to dunst: it quits as its menu's Quit does, with exit code 0, and keeps
// only the reminders dunst has not taken. The next start shows every one not yet shown, and
// shows again none but those whose answer the quit cut off (four at most).
TEST_P(BacklogCutOffByASignal, TheAppQuitsAndShowsNoneTwiceBeyondThoseInFlight)
{
    ASSERT_NO_FATAL_FAILURE(startDunst());
    const QStringList expected = keepAWeekOfMissedReminders(120);

    app = std::make_unique<LaunchedProgram>(QStringLiteral(KESTRIKBAR_BINARY), environment);
    ASSERT_TRUE(app->started());
    ASSERT_TRUE(spinUntil([&] { return displayed() >= 8; }, stepLimit)) << "the backlog did not show";
    // dunst holds the calls that come meanwhile, and shows them when it goes on.
    const auto dunstPid = static_cast<pid_t>(dunst->process().processId());
    ASSERT_EQ(::kill(dunstPid, SIGSTOP), 0);
    auto resume = qScopeGuard([dunstPid] { ::kill(dunstPid, SIGCONT); });
    const auto appPid = static_cast<pid_t>(app->process().processId());
    for (const int signalNumber : GetParam().signalNumbers) {
        ASSERT_EQ(::kill(appPid, signalNumber), 0);
    }
    ASSERT_TRUE(app->process().waitForFinished(int(std::chrono::milliseconds(stepLimit).count())))
        << "the app did not quit";
    EXPECT_EQ(app->process().exitStatus(), QProcess::NormalExit) << "ended by the signal";
    EXPECT_EQ(app->process().exitCode(), 0);
    app.reset();
    resume.dismiss();
    ASSERT_EQ(::kill(dunstPid, SIGCONT), 0);

    const QStringList shown = restartAndShowTheRest();
    QStringList once = shown;
    once.removeDuplicates();
    EXPECT_EQ(once.join(QLatin1Char('\n')).toStdString(), expected.join(QLatin1Char('\n')).toStdString())
        << "a reminder was lost, or another was shown";
    EXPECT_LE(shown.size() - once.size(), 4) << "shown twice beyond those in flight at the quit";
}

INSTANTIATE_TEST_SUITE_P(
    NotificationsDesktop, BacklogCutOffByASignal,
    ::testing::Values(EndingSignals{"Sigterm", {SIGTERM}}, EndingSignals{"Sigint", {SIGINT}},
                      EndingSignals{"Sighup", {SIGHUP}}, EndingSignals{"ALogoutsSigtermThenSighup", {SIGTERM, SIGHUP}}),
    [](const ::testing::TestParamInfo<EndingSignals> &info) { return std::string(info.param.name); });

// How the reminders file the app cannot read lies in the data folder.
struct UnreadableFile
{
    const char *name;
    mode_t mode;
    bool anotherUsers; // left by a run of the app under sudo
    bool throughALink; // a link to a file the user keeps elsewhere
};

void PrintTo(const UnreadableFile &file, std::ostream *out)
{
    *out << file.name;
}

class AKeptReminderTheAppCannotRead : public NotificationsDesktop, public ::testing::WithParamInterface<UnreadableFile>
{
};

// A kept reminder the app cannot read (written by a later version, or damaged) holds nothing
// it could show; the reminders it can read still come, and the file is kept aside, as it was,
// before the app writes the reminders file anew: whatever the file's mode or owner, and a
// link as the link it is, what it names left alone. The app runs as a plain user does, for
// whom file modes hold (the tests run as root, whom none stops).
TEST_P(AKeptReminderTheAppCannotRead, IsKeptAsideWithTheFile)
{
    ASSERT_NO_FATAL_FAILURE(startDunst());
    QJsonArray reminders{keptReminder(QStringLiteral("Renew the parking permit"), missedURL,
                                       QDateTime::currentDateTime().addSecs(-3600))};
    QJsonObject unreadable = keptReminder(QStringLiteral("Call the plumber"), soonURL, QDateTime::currentDateTime());
    unreadable.insert(QStringLiteral("fireAt"), QStringLiteral("tomorrow morning"));
    reminders.append(unreadable);
    const QByteArray original = QJsonDocument(reminders).toJson();
    const QString elsewhere = home.filePath(QStringLiteral("reminders of mine.json"));
    const QString file = GetParam().throughALink ? elsewhere : remindersFile();
    ASSERT_TRUE(writeFile(file, original));
    const QByteArray path = QFile::encodeName(file);
    ASSERT_EQ(::chmod(path.constData(), GetParam().mode), 0);
    if (GetParam().anotherUsers && ::chown(path.constData(), 65534, 65534) != 0) {
        GTEST_SKIP() << "only root makes a file of another user";
    }
    const QByteArray linkText = "../../reminders of mine.json";
    if (GetParam().throughALink) {
        ASSERT_TRUE(QDir().mkpath(QFileInfo(remindersFile()).absolutePath()));
        ASSERT_EQ(::symlink(linkText.constData(), QFile::encodeName(remindersFile()).constData()), 0);
    }
    const PathState before = pathState(file);

    app = std::make_unique<LaunchedProgram>(QStringLiteral(KESTRIKBAR_BINARY), environment, giveUpFileRights);
    ASSERT_TRUE(app->started());
    ASSERT_TRUE(spinUntil([&] { return keptReminders().isEmpty(); }, stepLimit)) << "the one due was not taken";
    const QDir folder = QFileInfo(remindersFile()).dir();
    const QStringList aside = folder.entryList({QStringLiteral("reminders.json.unreadable-*")},
                                               QDir::AllEntries | QDir::System);
    ASSERT_EQ(aside.size(), 1) << "the file was written over";
    const PathState kept = pathState(folder.filePath(aside.front()));
    if (GetParam().throughALink) {
        EXPECT_EQ(kept.linkText, linkText) << "not kept as the link";
        EXPECT_TRUE(pathState(elsewhere) == before) << "what the link names was written";
    } else {
        EXPECT_TRUE(kept.bytes == original) << "kept aside, but not as it was";
    }
    EXPECT_FALSE(pathState(remindersFile()).isLink);
    dunstctl({QStringLiteral("close-all")});
    ASSERT_TRUE(spinUntil([&] { return displayed() == 0; }, stepLimit));
    EXPECT_EQ(shownByDunst(), QStringList{QStringLiteral("KestrikBar | Task reminder | Renew the parking permit")});
}

INSTANTIATE_TEST_SUITE_P(
    NotificationsDesktop, AKeptReminderTheAppCannotRead,
    ::testing::Values(UnreadableFile{"AsTheAppWritesIt", 0600, false, false},
                      UnreadableFile{"MadeReadOnly", 0444, false, false},
                      UnreadableFile{"AnotherUsersThatEveryoneReads", 0644, true, false},
                      UnreadableFile{"ThroughALinkToAFileElsewhere", 0600, false, true}),
    [](const ::testing::TestParamInfo<UnreadableFile> &info) { return std::string(info.param.name); });

// dunst lists a notification's actions, the click's among them, in its menu: a created
// task's "Open in Kestrik" is there once, and opens the task.
TEST_F(NotificationsDesktop, ACreatedTasksNotificationOffersOpenInKestrikOnce)
{
    ASSERT_NO_FATAL_FAILURE(startDunst());
    QTemporaryDir folder;
    NotificationScheduler::Dependencies deps;
    deps.center = std::make_shared<platform::FreedesktopNotificationCenter>(
        bus.connect(QStringLiteral("app")), QStringLiteral("KestrikBar"), QStringLiteral("app.kestrikbar.KestrikBar"));
    deps.remindersFile = folder.filePath(QStringLiteral("reminders.json"));
    std::vector<QUrl> opened;
    deps.openURL = [&](const QUrl &url) {
        opened.push_back(url);
        return true;
    };
    NotificationScheduler scheduler(std::move(deps));
    scheduler.registerCategories();
    std::optional<bool> delivered;
    scheduler.notifyTaskCreated(QStringLiteral("Call the plumber"), soonURL, 0, std::nullopt, std::nullopt,
                                std::nullopt,
                                [&](bool result) { delivered = result; });
    ASSERT_TRUE(spinUntil([&] { return delivered.has_value(); }, stepLimit));
    ASSERT_TRUE(*delivered);
    ASSERT_TRUE(spinUntil([&] { return displayed() == 1; }, stepLimit));

    dunstctl({QStringLiteral("context")});
    ASSERT_TRUE(spinUntil([&] { return !opened.empty(); }, stepLimit)) << "the menu's Open in Kestrik opened nothing";
    EXPECT_EQ(opened, std::vector<QUrl>{QUrl(soonURL)});
    QFile menu(home.filePath(QStringLiteral("menu.txt")));
    ASSERT_TRUE(menu.open(QIODevice::ReadOnly));
    const QString entries = QString::fromUtf8(menu.readAll());
    EXPECT_EQ(entries.count(QStringLiteral("Open in Kestrik")), 1) << entries.toStdString();
    EXPECT_EQ(entries.count(QStringLiteral("Copy Link")), 1) << entries.toStdString();
}
