// The local notifications through the real D-Bus client, against a small notification
// server on a bus of the test's own: what each notification shows, what its buttons and
// a click do, which responses are answered, reminders, and a desktop without a server.

#include "features/reminders/NotificationScheduler.h"
#include "platform/FreedesktopNotificationCenter.h"
#include "support/SmallFile.h"
#include "testsupport/FileReplacements.h"
#include "testsupport/FakeNotificationServer.h"
#include "testsupport/ManualClock.h"
#include "testsupport/PrivateSessionBus.h"
#include "testsupport/RunTask.h"

#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <thread>

using namespace kestrik;
using namespace kestrik::test;
using namespace std::chrono_literals;

namespace {

const QTimeZone newYork("America/New_York");
const QString taskURL = QStringLiteral("https://app.kestrik.example/t/86a1");
const QString appID = QStringLiteral("app.kestrikbar.KestrikBar");

using Post = std::function<void(NotificationScheduler &, SubmissionNotifier::DeliveryCallback)>;

class NotificationsOnABus : public ::testing::Test
{
protected:
    PrivateSessionBus bus;
    std::unique_ptr<FakeNotificationServer> server;
    std::shared_ptr<platform::FreedesktopNotificationCenter> center;
    std::unique_ptr<NotificationScheduler> scheduler;
    QTemporaryDir folder;
    QDateTime now = QDateTime(QDate(2025, 3, 14), QTime(8, 0), newYork);
    std::vector<QString> copied;
    std::vector<QUrl> opened;
    std::vector<QUuid> retried;
    // The wait for the server to take a result runs on it.
    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();

    void SetUp() override
    {
        ASSERT_TRUE(bus.isRunning()) << "no dbus-daemon";
        launch();
    }

    // The program starts (again): a scheduler of its own, on the same reminders file.
    void launch()
    {
        scheduler.reset();
        center = std::make_shared<platform::FreedesktopNotificationCenter>(bus.connect(QStringLiteral("app")),
                                                                           QStringLiteral("KestrikBar"), appID);
        NotificationScheduler::Dependencies deps;
        deps.center = center;
        deps.remindersFile = folder.filePath(QStringLiteral("reminders.json"));
        deps.clock = WallClock{[this] { return now; }, newYork};
        deps.copyText = [this](const QString &text) { copied.push_back(text); };
        deps.openURL = [this](const QUrl &url) {
            opened.push_back(url);
            return true;
        };
        deps.sleeper = clock;
        scheduler = std::make_unique<NotificationScheduler>(std::move(deps));
        scheduler->registerCategories();
        scheduler->setRetryHandler([this](const QUuid &id) { retried.push_back(id); });
    }

    void startServer(QStringList capabilities = {QStringLiteral("actions"), QStringLiteral("body")})
    {
        server.reset();
        server = std::make_unique<FakeNotificationServer>(bus.connect(QStringLiteral("server")), capabilities);
        ASSERT_TRUE(server->start());
    }

    // Keeps a reminder of `name` due at 9:00 and waits until it is kept.
    void keepReminder(const QString &name)
    {
        const std::size_t before = scheduler->reminders().pending().size();
        scheduler->scheduleReminder(name, taskURL,
                                    PointInTime::fromDateTime(QDateTime(QDate(2025, 3, 14), QTime(9, 0), newYork)));
        ASSERT_TRUE(spinUntil([&] { return scheduler->reminders().pending().size() == before + 1; }, 20s));
    }

    // A server that holds its answers: a reminder of `name` kept for 9:00 is handed to it
    // when the clock gets there, and waits for the answer.
    void handOverWithTheAnswerHeld(const QString &name)
    {
        startServer();
        scheduler->startReminders();
        ASSERT_NO_FATAL_FAILURE(keepReminder(name));
        server->answer = FakeNotificationServer::Answer::Late;
        now = QDateTime(QDate(2025, 3, 14), QTime(9, 0), newYork);
        scheduler->reminders().checkNow();
        ASSERT_TRUE(spinUntil([&] { return server->heldAnswers() == 1; }, 20s)) << "not handed over";
    }

    // The bodies of the notifications the server showed, in order.
    QStringList shownBodies() const
    {
        QStringList bodies;
        for (const auto &notification : server->notifications) {
            bodies << notification.body;
        }
        return bodies;
    }

    // Posts through `post` and gives whether it was delivered: its first answer. A result
    // that offers a retry is answered again, "not delivered", should its notification
    // later close unanswered, long after this returns.
    bool deliver(const Post &post)
    {
        const auto answers = std::make_shared<std::vector<bool>>();
        post(*scheduler, [answers](bool delivered) { answers->push_back(delivered); });
        EXPECT_TRUE(spinUntil([&] { return !answers->empty(); }, 20s)) << "no delivery answer";
        return !answers->empty() && answers->front();
    }

    // Posts and waits for the server to show it.
    const FakeNotificationServer::Notification &show(const Post &post)
    {
        const std::size_t before = server->notifications.size();
        EXPECT_TRUE(deliver(post));
        EXPECT_TRUE(spinUntil([&] { return server->notifications.size() > before; }, 20s)) << "nothing shown";
        return server->notifications.back();
    }

    // Everything the responses so far have done, once a last, known response has come
    // through after them: the bus keeps one sender's signals in order.
    void settleResponses()
    {
        const QString markerURL = QStringLiteral("https://marker.example/");
        const auto &marker = show([](NotificationScheduler &s, auto done) {
            s.notifyTaskCreated(QStringLiteral("marker"), QStringLiteral("https://marker.example/"), 0,
                                std::nullopt, std::nullopt, std::nullopt, std::move(done));
        });
        const uint id = marker.id;
        ASSERT_TRUE(spinUntil([&] { return center->openCount() >= 1; }));
        server->invoke(id, NotificationScheduler::copyLinkAction);
        ASSERT_TRUE(spinUntil([&] { return !copied.empty() && copied.back() == markerURL; }, 20s));
        copied.pop_back();
    }

    static Post created(std::optional<QString> url, int failures, std::optional<QString> message,
                        std::optional<QUuid> retryID)
    {
        return [=](NotificationScheduler &s, auto done) {
            s.notifyTaskCreated(QStringLiteral("Call the plumber"), url, failures, message, retryID, std::nullopt,
                                std::move(done));
        };
    }
};

std::vector<BulkFailure> bulkFailures(int count)
{
    std::vector<BulkFailure> failures;
    for (int i = 0; i < count; ++i) {
        failures.push_back(BulkFailure{QUuid::createUuid(), QStringLiteral("line"), QStringLiteral("failed")});
    }
    return failures;
}

} // namespace

TEST_F(NotificationsOnABus, EachResultShowsItsTextsAndButtons)
{
    startServer();
    const QUuid retryID = QUuid::createUuid();
    struct Case
    {
        const char *name;
        Post post;
        QString title;
        QString body;
        QStringList actions;
    };
    // A task with an address opens on a click; that action is its "Open in Kestrik", which
    // desktops that list a notification's actions show once.
    const QStringList openable{QStringLiteral("default"), QStringLiteral("COPY_LINK")};
    const std::vector<Case> cases = {
        {"created; a failure message alone changes nothing", created(taskURL, 0, QStringLiteral("ignored"), std::nullopt),
         QStringLiteral("Call the plumber"), QStringLiteral("Task created"), openable},
        {"created without address: nothing to open", created(std::nullopt, 0, std::nullopt, std::nullopt),
         QStringLiteral("Call the plumber"), QStringLiteral("Task created"),
         {QStringLiteral("COPY_LINK"), QStringLiteral("OPEN_TASK")}},
        {"one attachment failed", created(taskURL, 1, std::nullopt, retryID), QStringLiteral("Call the plumber"),
         QStringLiteral("1 attachment failed to upload"), openable + QStringList{QStringLiteral("RETRY")}},
        {"three attachments failed", created(taskURL, 3, std::nullopt, retryID), QStringLiteral("Call the plumber"),
         QStringLiteral("3 attachments failed to upload"), openable + QStringList{QStringLiteral("RETRY")}},
        {"failed attachments with their summary", created(taskURL, 2, QStringLiteral("2 attachments failed. a.png: Too big"), retryID),
         QStringLiteral("Call the plumber"), QStringLiteral("2 attachments failed. a.png: Too big"),
         openable + QStringList{QStringLiteral("RETRY")}},
        {"creation failed",
         [&](NotificationScheduler &s, auto done) {
             s.notifyTaskCreateFailed(QStringLiteral("Call the plumber"), QStringLiteral("Couldn't reach Kestrik."),
                                      retryID, std::nullopt, std::move(done));
         },
         QStringLiteral("Couldn't create task"), QStringLiteral("Call the plumber: Couldn't reach Kestrik."),
         {QStringLiteral("RETRY")}},
        {"one task created in bulk",
         [](NotificationScheduler &s, auto done) {
             s.notifyBulkComplete(1, {}, std::nullopt, std::nullopt, std::move(done));
         },
         QStringLiteral("1 task created"), QStringLiteral("All tasks created in Kestrik"), {}},
        {"bulk with one failed line",
         [&](NotificationScheduler &s, auto done) {
             s.notifyBulkComplete(5, bulkFailures(1), retryID, std::nullopt, std::move(done));
         },
         QStringLiteral("5 tasks created"), QStringLiteral("1 task failed"), {QStringLiteral("RETRY")}},
        {"bulk with nothing created",
         [&](NotificationScheduler &s, auto done) {
             s.notifyBulkComplete(0, bulkFailures(2), retryID, std::nullopt, std::move(done));
         },
         QStringLiteral("0 tasks created"), QStringLiteral("2 tasks failed"), {QStringLiteral("RETRY")}},
        {"bulk failed as a whole",
         [&](NotificationScheduler &s, auto done) {
             s.notifyBulkCreateFailed(QStringLiteral("Kestrik rate limit reached."), retryID, std::nullopt,
                                      std::move(done));
         },
         QStringLiteral("Couldn't create tasks"), QStringLiteral("Kestrik rate limit reached."), {QStringLiteral("RETRY")}},
        // A note says, on a line of its own, why the job went where it did.
        {"created with a note",
         [&](NotificationScheduler &s, auto done) {
             s.notifyTaskCreated(QStringLiteral("Call the plumber"), taskURL, 0, std::nullopt, std::nullopt,
                                 QStringLiteral("The template's list “Support › Reports” wasn't found."),
                                 std::move(done));
         },
         QStringLiteral("Call the plumber"),
         QStringLiteral("Task created\nThe template's list “Support › Reports” wasn't found."), openable},
        {"creation failed, with a note",
         [&](NotificationScheduler &s, auto done) {
             s.notifyTaskCreateFailed(QStringLiteral("Call the plumber"), QStringLiteral("Couldn't reach Kestrik."),
                                      retryID, QStringLiteral("The template's list “Reports” couldn't be reached."),
                                      std::move(done));
         },
         QStringLiteral("Couldn't create task"),
         QStringLiteral("Call the plumber: Couldn't reach Kestrik.\n"
                        "The template's list “Reports” couldn't be reached."),
         {QStringLiteral("RETRY")}},
        {"bulk with a note",
         [&](NotificationScheduler &s, auto done) {
             s.notifyBulkComplete(2, {}, std::nullopt,
                                  QStringLiteral("The template's list “Reports” wasn't found."), std::move(done));
         },
         QStringLiteral("2 tasks created"),
         QStringLiteral("All tasks created in Kestrik\nThe template's list “Reports” wasn't found."), {}},
    };
    for (const Case &c : cases) {
        const auto &shown = show(c.post);
        EXPECT_EQ(shown.summary, c.title) << c.name;
        EXPECT_EQ(shown.body, c.body) << c.name;
        EXPECT_EQ(shown.actionKeys(), c.actions) << c.name;
        QStringList labels;
        for (qsizetype i = 1; i < shown.actions.size(); i += 2) {
            labels << shown.actions.at(i);
        }
        EXPECT_EQ(labels.removeDuplicates(), 0) << c.name << ": " << labels.join(QLatin1Char(',')).toStdString();
        EXPECT_EQ(shown.appName, QStringLiteral("KestrikBar")) << c.name;
        EXPECT_EQ(shown.hints.value(QStringLiteral("desktop-entry")).toString(), appID) << c.name;
        EXPECT_EQ(shown.hints.value(QStringLiteral("sound-name")).toString(), QStringLiteral("message-new-instant"))
            << c.name;
        EXPECT_EQ(shown.expireTimeout, -1) << c.name;
    }
    // The same content twice is two notifications: none replaces another.
    show(cases.front().post);
    show(cases.front().post);
    const auto &all = server->notifications;
    EXPECT_NE(all[all.size() - 1].id, all[all.size() - 2].id);
    EXPECT_EQ(all[all.size() - 1].summary, all[all.size() - 2].summary);
}

TEST_F(NotificationsOnABus, TheBodyIsEscapedOnlyForAServerThatReadsMarkup)
{
    const QString name = QStringLiteral("Fix <b>bold</b> & \"quotes\"");
    for (const bool markup : {false, true}) {
        QStringList capabilities{QStringLiteral("actions"), QStringLiteral("body")};
        if (markup) {
            capabilities << QStringLiteral("body-markup");
        }
        startServer(capabilities);
        // What the server before showed has gone with it: the new one is asked afresh.
        ASSERT_TRUE(spinUntil([&] { return center->openCount() == 0; }, 20s)) << "the server's leaving unseen";
        const auto &shown = show([&](NotificationScheduler &s, auto done) {
            s.notifyTaskCreateFailed(name, QStringLiteral("x < y"), QUuid::createUuid(), std::nullopt, std::move(done));
        });
        EXPECT_EQ(shown.body, markup ? QStringLiteral("Fix &lt;b&gt;bold&lt;/b&gt; &amp; \"quotes\": x &lt; y")
                                     : name + QStringLiteral(": x < y"))
            << markup;
        EXPECT_EQ(shown.summary, QStringLiteral("Couldn't create task")) << "the summary is plain text";
    }
}

TEST_F(NotificationsOnABus, ButtonsAndAClickDoWhatTheNotificationCarries)
{
    startServer();
    const QUuid retryID = QUuid::createUuid();
    struct Case
    {
        const char *name;
        Post post;
        QString action;
        std::vector<QString> copied;
        std::vector<QUrl> opened;
        std::vector<QUuid> retried;
    };
    const std::vector<Case> cases = {
        {"Copy Link", created(taskURL, 0, std::nullopt, std::nullopt), QStringLiteral("COPY_LINK"), {taskURL}, {}, {}},
        {"Open in Kestrik", created(taskURL, 0, std::nullopt, std::nullopt), QStringLiteral("OPEN_TASK"), {}, {QUrl(taskURL)}, {}},
        {"a click on the notification", created(taskURL, 0, std::nullopt, std::nullopt), QStringLiteral("default"), {},
         {QUrl(taskURL)}, {}},
        {"Copy Link without an address", created(std::nullopt, 0, std::nullopt, std::nullopt), QStringLiteral("COPY_LINK"),
         {}, {}, {}},
        {"Open with an address that is not a web page", created(QStringLiteral("file:///etc/passwd"), 0, std::nullopt, std::nullopt),
         QStringLiteral("OPEN_TASK"), {}, {}, {}},
        {"Open with a script address", created(QStringLiteral("javascript:alert(1)"), 0, std::nullopt, std::nullopt),
         QStringLiteral("default"), {}, {}, {}},
        {"Retry of failed uploads", created(taskURL, 1, std::nullopt, retryID), QStringLiteral("RETRY"), {}, {}, {retryID}},
        {"Retry of a failed creation",
         [&](NotificationScheduler &s, auto done) {
             s.notifyTaskCreateFailed(QStringLiteral("T"), QStringLiteral("E"), retryID, std::nullopt, std::move(done));
         },
         QStringLiteral("RETRY"), {}, {}, {retryID}},
        {"Retry without a retry id", created(taskURL, 0, std::nullopt, std::nullopt), QStringLiteral("RETRY"), {}, {}, {}},
        {"a click on a failure: nothing to open",
         [&](NotificationScheduler &s, auto done) {
             s.notifyBulkCreateFailed(QStringLiteral("E"), retryID, std::nullopt, std::move(done));
         },
         QStringLiteral("default"), {}, {}, {}},
        {"an action of the server's own", created(taskURL, 0, std::nullopt, std::nullopt), QStringLiteral("dismiss"), {}, {}, {}},
    };
    for (const Case &c : cases) {
        copied.clear();
        opened.clear();
        retried.clear();
        const uint id = show(c.post).id;
        ASSERT_TRUE(spinUntil([&] { return center->openCount() >= 1; }));
        server->invoke(id, c.action);
        settleResponses();
        EXPECT_EQ(copied, c.copied) << c.name;
        EXPECT_EQ(opened, c.opened) << c.name;
        EXPECT_EQ(retried, c.retried) << c.name;
    }
}

TEST_F(NotificationsOnABus, OnlyThisProgramsNotificationsFromTheServiceAreAnswered)
{
    startServer();
    const uint ours = show(created(taskURL, 0, std::nullopt, std::nullopt)).id;
    ASSERT_TRUE(spinUntil([&] { return center->openCount() == 1; }));

    // Another program's notification on the same server.
    QDBusConnection other = bus.connect(QStringLiteral("other-program"));
    QDBusMessage notify = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("/org/freedesktop/Notifications"),
        QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("Notify"));
    notify << QStringLiteral("Other") << uint(0) << QString() << QStringLiteral("Theirs") << QString()
           << QStringList{QStringLiteral("default"), QStringLiteral("Open")} << QVariantMap() << -1;
    other.asyncCall(notify);
    ASSERT_TRUE(spinUntil([&] { return server->notifications.size() == 2; }));
    server->invoke(server->notifications.back().id, QStringLiteral("default"));

    // A signal that claims to come from the service, sent by a program that does not own
    // its name.
    QDBusMessage forged = QDBusMessage::createSignal(QStringLiteral("/org/freedesktop/Notifications"),
                                                     QStringLiteral("org.freedesktop.Notifications"),
                                                     QStringLiteral("ActionInvoked"));
    forged << ours << QStringLiteral("OPEN_TASK");
    other.send(forged);

    settleResponses();
    EXPECT_TRUE(opened.empty());

    // Once the service reports it closed, a notification answers no more.
    server->invoke(ours, QStringLiteral("OPEN_TASK"));
    ASSERT_TRUE(spinUntil([&] { return opened.size() == 1; }));
    server->invoke(ours, QStringLiteral("OPEN_TASK"));
    settleResponses();
    EXPECT_EQ(opened.size(), 1u);
}

TEST_F(NotificationsOnABus, RemindersWaitForTheirTimeAndOpenTheirTask)
{
    startServer();
    scheduler->startReminders();
    scheduler->scheduleReminder(QStringLiteral("Pay rent"), taskURL,
                                PointInTime::fromDateTime(QDateTime(QDate(2025, 3, 14), QTime(9, 0), newYork)));
    // From a task that is not the main thread's, as task creation may run.
    std::thread([&] {
        scheduler->scheduleReminder(QStringLiteral("No address"), std::nullopt,
                                    PointInTime::fromDateTime(QDateTime(QDate(2025, 3, 14), QTime(9, 30), newYork)));
    }).join();
    ASSERT_TRUE(spinUntil([&] { return scheduler->reminders().pending().size() == 2; }, 20s));
    EXPECT_TRUE(server->notifications.empty());

    now = QDateTime(QDate(2025, 3, 14), QTime(9, 45), newYork);
    scheduler->reminders().checkNow();
    ASSERT_TRUE(spinUntil([&] { return server->notifications.size() == 2; }, 20s));
    const auto &withAddress = server->notifications[0];
    EXPECT_EQ(withAddress.summary, QStringLiteral("Task reminder"));
    EXPECT_EQ(withAddress.body, QStringLiteral("Pay rent"));
    EXPECT_EQ(withAddress.actionKeys(), QStringList{QStringLiteral("default")});
    const auto &bare = server->notifications[1];
    EXPECT_EQ(bare.body, QStringLiteral("No address"));
    EXPECT_TRUE(bare.actions.isEmpty());

    ASSERT_TRUE(spinUntil([&] { return center->openCount() == 2; }));
    server->invoke(bare.id, QStringLiteral("default"));
    server->invoke(withAddress.id, QStringLiteral("default"));
    ASSERT_TRUE(spinUntil([&] { return opened.size() == 1; }));
    settleResponses();
    EXPECT_EQ(opened, std::vector<QUrl>{QUrl(taskURL)});
}

// A notification service that starts again numbers its notifications afresh: the number
// of one of ours from before may now be another program's, whose clicks the service
// broadcasts.
TEST_F(NotificationsOnABus, AfterTheServiceRestartsItsEarlierNumbersAnswerNoMore)
{
    startServer();
    const uint ours = show(created(taskURL, 0, std::nullopt, std::nullopt)).id;
    ASSERT_TRUE(spinUntil([&] { return center->openCount() == 1; }));

    const QString service = QStringLiteral("org.freedesktop.Notifications");
    server.reset();
    ASSERT_TRUE(spinUntil([&] { return !bus.hasOwner(service); }));
    server = std::make_unique<FakeNotificationServer>(bus.connect(QStringLiteral("restarted server")));
    ASSERT_TRUE(server->start());

    QDBusMessage notify = QDBusMessage::createMethodCall(service, QStringLiteral("/org/freedesktop/Notifications"),
                                                         service, QStringLiteral("Notify"));
    notify << QStringLiteral("Other") << uint(0) << QString() << QStringLiteral("Theirs") << QString()
           << QStringList{QStringLiteral("default"), QStringLiteral("Open")} << QVariantMap() << -1;
    bus.connect(QStringLiteral("other-program")).asyncCall(notify);
    ASSERT_TRUE(spinUntil([&] { return server->notifications.size() == 1; }));
    ASSERT_EQ(server->notifications.front().id, ours) << "the same number again";
    server->invoke(ours, QStringLiteral("default"));

    settleResponses();
    EXPECT_TRUE(opened.empty());
    EXPECT_EQ(center->openCount(), 0) << "only the marker was ours, and it is closed";
}

// A reminder that falls due while no notification service answers stays in the file and
// comes as soon as a service takes the desktop's name.
TEST_F(NotificationsOnABus, AReminderDueWithoutAServiceComesWhenOneAppears)
{
    startServer();
    scheduler->startReminders();
    scheduler->scheduleReminder(QStringLiteral("Pay rent"), taskURL,
                                PointInTime::fromDateTime(QDateTime(QDate(2025, 3, 14), QTime(9, 0), newYork)));
    ASSERT_TRUE(spinUntil([&] { return scheduler->reminders().pending().size() == 1; }, 20s));
    server.reset();
    ASSERT_TRUE(spinUntil([&] { return !bus.hasOwner(QStringLiteral("org.freedesktop.Notifications")); }));

    now = QDateTime(QDate(2025, 3, 14), QTime(9, 0), newYork);
    scheduler->reminders().checkNow();
    ASSERT_TRUE(spinUntil([&] { return !scheduler->reminders().isHandingOver(); }, 20s));
    EXPECT_EQ(scheduler->reminders().pending().size(), 1u) << "nobody took it";

    startServer();
    ASSERT_TRUE(spinUntil([&] { return server->notifications.size() == 1; }, 20s)) << "not shown when the service came";
    EXPECT_EQ(server->notifications.front().body, QStringLiteral("Pay rent"));
    ASSERT_TRUE(spinUntil([&] { return scheduler->reminders().pending().empty(); }));
}

// A busy (or stopped) notification server shows a reminder but answers long after the
// client's usual wait for a call: the late answer still counts, so the reminder leaves
// the file and the next start does not show it again.
TEST_F(NotificationsOnABus, AReminderTheServerAnswersLateIsShownOnceAcrossARestart)
{
    ASSERT_NO_FATAL_FAILURE(handOverWithTheAnswerHeld(QStringLiteral("Pay rent")));

    // The server answers only once the client's wait for any other call would be over.
    QElapsedTimer waited;
    waited.start();
    const std::chrono::milliseconds lateBy = platform::FreedesktopNotificationCenter::callTimeout + 2s;
    spinUntil([&] { return waited.elapsed() > lateBy.count(); }, lateBy + 5s);
    EXPECT_TRUE(scheduler->reminders().isHandingOver()) << "gave up waiting for the server";
    server->answer = FakeNotificationServer::Answer::AtOnce;
    server->releaseAnswers();
    ASSERT_TRUE(spinUntil([&] { return scheduler->reminders().pending().empty(); }, 20s)) << "still kept";

    // The next start: a reminder due then comes, the one the server took does not.
    launch();
    now = QDateTime(QDate(2025, 3, 14), QTime(8, 0), newYork);
    ASSERT_NO_FATAL_FAILURE(keepReminder(QStringLiteral("Water the plants")));
    now = QDateTime(QDate(2025, 3, 14), QTime(9, 0), newYork);
    scheduler->startReminders();
    ASSERT_TRUE(spinUntil([&] { return server->notifications.size() >= 2; }, 20s));
    ASSERT_TRUE(spinUntil([&] { return scheduler->reminders().pending().empty(); }, 20s));
    EXPECT_EQ(shownBodies(), (QStringList{QStringLiteral("Pay rent"), QStringLiteral("Water the plants")}));
}

// A reminder asked for while the server is stopped (or too busy to answer anything) is kept:
// the server holds its name, so it is there, and shows the reminder once it answers again.
TEST_F(NotificationsOnABus, AReminderAskedForWhileTheServerAnswersNothingIsKeptForIt)
{
    startServer();
    scheduler->startReminders();
    server->stopped = true;
    scheduler->scheduleReminder(QStringLiteral("Pay rent"), taskURL,
                                PointInTime::fromDateTime(QDateTime(QDate(2025, 3, 14), QTime(9, 0), newYork)));
    // The question whether the service is there goes unanswered past the client's wait.
    ASSERT_TRUE(spinUntil([&] { return scheduler->reminders().pending().size() == 1; },
                          platform::FreedesktopNotificationCenter::callTimeout + 20s))
        << "dropped while the server did not answer";

    server->stopped = false;
    server->releaseAnswers();
    now = QDateTime(QDate(2025, 3, 14), QTime(9, 0), newYork);
    scheduler->reminders().checkNow();
    ASSERT_TRUE(spinUntil([&] { return !server->notifications.empty(); }, 20s)) << "not shown";
    ASSERT_TRUE(spinUntil([&] { return scheduler->reminders().pending().empty(); }, 20s));
    EXPECT_EQ(shownBodies(), QStringList{QStringLiteral("Pay rent")});
}

// A server that holds a reminder's answer and then ends (it crashed, or another took its
// place) never answers: the wait for it ends with it, and the next server shows the
// reminder.
TEST_F(NotificationsOnABus, AReminderHeldByAServerThatEndsComesFromTheNextOne)
{
    ASSERT_NO_FATAL_FAILURE(handOverWithTheAnswerHeld(QStringLiteral("Pay rent")));

    // The server's process ends: its connection to the bus closes.
    server.reset();
    QDBusConnection::disconnectFromBus(QStringLiteral("server"));
    ASSERT_TRUE(spinUntil([&] { return !scheduler->reminders().isHandingOver(); }, 20s))
        << "still waiting for a server that is gone";
    EXPECT_EQ(scheduler->reminders().pending().size(), 1u);

    startServer();
    ASSERT_TRUE(spinUntil([&] { return server->notifications.size() == 1; }, 20s)) << "not shown by the next server";
    ASSERT_TRUE(spinUntil([&] { return scheduler->reminders().pending().empty(); }, 20s));
    EXPECT_EQ(shownBodies(), QStringList{QStringLiteral("Pay rent")});
}

// A server that refuses a reminder (an error answer, or no number) while it stays on the
// bus is offered it again after a while, until it takes it.
TEST_F(NotificationsOnABus, ARefusedReminderIsOfferedAgainWhileTheServiceStays)
{
    startServer();
    scheduler->startReminders();
    ASSERT_NO_FATAL_FAILURE(keepReminder(QStringLiteral("Pay rent")));
    now = QDateTime(QDate(2025, 3, 14), QTime(9, 0), newYork);
    int refusals = 0;
    for (const auto refusal : {FakeNotificationServer::Answer::WithError, FakeNotificationServer::Answer::WithZero}) {
        server->answer = refusal;
        scheduler->reminders().checkNow();
        ++refusals;
        ASSERT_TRUE(spinUntil([&] { return server->refusals == refusals && !scheduler->reminders().isHandingOver(); },
                              20s))
            << "not offered (again) after " << refusals - 1 << " refusals";
        EXPECT_EQ(scheduler->reminders().pending().size(), 1u);
        ASSERT_TRUE(scheduler->reminders().nextCheck().has_value()) << "never offered again";
        EXPECT_LE(*scheduler->reminders().nextCheck(), ReminderScheduler::retryInterval);
        now = now.addMSecs(ReminderScheduler::retryInterval.count());
    }
    server->answer = FakeNotificationServer::Answer::AtOnce;
    scheduler->reminders().checkNow();
    ASSERT_TRUE(spinUntil([&] { return scheduler->reminders().pending().empty(); }, 20s)) << "never taken";
    EXPECT_EQ(shownBodies(), QStringList{QStringLiteral("Pay rent")});
    EXPECT_EQ(server->refusals, 2);
}

// The program ends while the server holds its answer: whether the server took the
// reminder cannot be known, so it stays kept and the next start offers it again (shown
// twice rather than lost).
TEST_F(NotificationsOnABus, AReminderAwaitingTheServersAnswerAtQuitIsOfferedAgainAtTheNextStart)
{
    ASSERT_NO_FATAL_FAILURE(handOverWithTheAnswerHeld(QStringLiteral("Pay rent")));

    server->answer = FakeNotificationServer::Answer::AtOnce;
    launch();
    scheduler->startReminders();
    ASSERT_TRUE(spinUntil([&] { return server->notifications.size() == 2; }, 20s)) << "lost";
    ASSERT_TRUE(spinUntil([&] { return scheduler->reminders().pending().empty(); }, 20s));
    EXPECT_EQ(shownBodies(), (QStringList{QStringLiteral("Pay rent"), QStringLiteral("Pay rent")}));
}

// A result is delivered once the server has taken it. One it refuses, or leaves the bus
// without answering, is not delivered at once; one it holds (busy, or stopped altogether) is
// not delivered once the wait for it is over, so that the caller shows it elsewhere, and
// shows when the server gets to it. The answer is given once, whatever comes after it.
TEST_F(NotificationsOnABus, AResultIsDeliveredOnlyOnceTheServerHasTakenItAndAnsweredOnce)
{
    const QUuid retryID = QUuid::createUuid();
    const Post createFailed = [&](NotificationScheduler &s, auto done) {
        s.notifyTaskCreateFailed(QStringLiteral("Call the plumber"), QStringLiteral("E"), retryID, std::nullopt,
                                 std::move(done));
    };
    enum class Server { Answers, Holds, Stopped, RefusesWithError, RefusesWithZero, LeavesHolding };
    struct Case
    {
        const char *name;
        Server server;
        Post post;
        bool delivered;
    };
    const std::vector<Case> cases = {
        {"taken at once", Server::Answers, createFailed, true},
        {"a created task, held", Server::Holds, created(taskURL, 0, std::nullopt, std::nullopt), false},
        {"failed uploads, held", Server::Holds, created(taskURL, 2, std::nullopt, retryID), false},
        {"a failed creation, held", Server::Holds, createFailed, false},
        {"a bulk run, held",
         Server::Holds,
         [&](NotificationScheduler &s, auto done) {
             s.notifyBulkComplete(4, bulkFailures(1), retryID, std::nullopt, std::move(done));
         },
         false},
        {"a failed bulk run, held",
         Server::Holds,
         [&](NotificationScheduler &s, auto done) {
             s.notifyBulkCreateFailed(QStringLiteral("E"), retryID, std::nullopt, std::move(done));
         },
         false},
        {"the server stopped", Server::Stopped, createFailed, false},
        {"refused with an error", Server::RefusesWithError, createFailed, false},
        {"refused with no number", Server::RefusesWithZero, createFailed, false},
        {"the server leaves holding it", Server::LeavesHolding, createFailed, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        startServer();
        server->answer = c.server == Server::Holds || c.server == Server::LeavesHolding
                             ? FakeNotificationServer::Answer::Late
                         : c.server == Server::RefusesWithError ? FakeNotificationServer::Answer::WithError
                         : c.server == Server::RefusesWithZero  ? FakeNotificationServer::Answer::WithZero
                                                                : FakeNotificationServer::Answer::AtOnce;
        server->stopped = c.server == Server::Stopped;
        auto answers = std::make_shared<std::vector<bool>>();
        c.post(*scheduler, [answers](bool delivered) { answers->push_back(delivered); });

        const bool holds = c.server == Server::Holds || c.server == Server::Stopped;
        if (holds) {
            ASSERT_TRUE(spinUntil([&] { return server->heldAnswers() == 1; }, 20s)) << "nothing held";
            clock->advance(NotificationScheduler::resultDeliveryWait - 1ms);
            QCoreApplication::processEvents();
            EXPECT_TRUE(answers->empty()) << "answered before the wait was over";
            clock->advance(1ms);
        } else if (c.server == Server::LeavesHolding) {
            ASSERT_TRUE(spinUntil([&] { return server->heldAnswers() == 1; }, 20s)) << "nothing held";
            server.reset();
            QDBusConnection::disconnectFromBus(QStringLiteral("server"));
        }
        ASSERT_TRUE(spinUntil([&] { return !answers->empty(); }, 20s)) << "no answer";
        EXPECT_EQ(answers->front(), c.delivered);

        if (holds) {
            // The server goes on: the notification shows, and nothing more is answered.
            server->stopped = false;
            server->answer = FakeNotificationServer::Answer::AtOnce;
            server->releaseAnswers();
            // A new server numbers afresh: only this notification is open.
            ASSERT_TRUE(spinUntil([&] { return center->openCount() == 1; }, 20s))
                << "the late answer was not taken";
            EXPECT_EQ(server->notifications.size(), 1u);
        }
        QCoreApplication::processEvents();
        EXPECT_EQ(answers->size(), 1u) << "answered more than once";
        server.reset();
        QDBusConnection::disconnectFromBus(QStringLiteral("server"));
        ASSERT_TRUE(spinUntil([&] { return !bus.hasOwner(QStringLiteral("org.freedesktop.Notifications")); }));
    }
}

// Everything missed over a week away is due at once: two thousand reminders go to the server
// a few at a time and each is shown once, and the file, which holds them all, is written once
// they have all been taken (the wall clock stands still here), not again after each few.
TEST_F(NotificationsOnABus, ABacklogIsWrittenOnceItHasBeenHandedOver)
{
    constexpr int backlog = 2000;
    const QString file = folder.filePath(QStringLiteral("reminders.json"));
    std::vector<PendingReminder> missed;
    QStringList names;
    for (int i = 0; i < backlog; ++i) {
        names << QStringLiteral("Missed %1").arg(i, 4, 10, QLatin1Char('0'));
        missed.push_back(PendingReminder::make(names.back(), taskURL, now.addDays(-7).addSecs(60 * i), newYork));
    }
    ASSERT_FALSE(writeSmallFile(file, ReminderFile::encode(missed)));
    FileReplacements replaced(folder.path(), QStringLiteral("reminders.json"));
    ASSERT_TRUE(replaced.isWatching());

    startServer();
    scheduler->startReminders();
    ASSERT_TRUE(spinUntil(
        [&] { return server->notifications.size() >= std::size_t(backlog) && scheduler->reminders().pending().empty(); },
        300s))
        << server->notifications.size() << " shown";
    const auto kept = [&] {
        QFile written(file);
        return written.open(QIODevice::ReadOnly) ? written.readAll() : QByteArray();
    };
    ASSERT_TRUE(spinUntil([&] { return kept() == ReminderFile::encode({}); }, 20s)) << "the taken ones stay in the file";
    EXPECT_EQ(shownBodies(), names) << "not each once, earliest first";
    EXPECT_EQ(replaced.count(), 1) << "the file was written again while the backlog was handed over";
}

// The app quits while a backlog is handed over to a server that answers slowly: the reminders
// it took leave the file at once, not once the save interval has passed on the wall clock,
// and no more are handed over; the next start offers the rest. A result told from then on
// carries no button (the ended app would run none) and is written to the session's log.
TEST_F(NotificationsOnABus, AtAQuitWhatWasTakenLeavesTheFileAtOnceAndAResultOffersNothing)
{
    const int few = ReminderScheduler::handOverAtOnce;
    const QString file = folder.filePath(QStringLiteral("reminders.json"));
    std::vector<PendingReminder> missed;
    QStringList names;
    for (int i = 0; i < 2 * few; ++i) {
        names << QStringLiteral("Missed %1").arg(i);
        missed.push_back(PendingReminder::make(names.back(), taskURL, now.addSecs(-60 * (2 * few - i)), newYork));
    }
    ASSERT_FALSE(writeSmallFile(file, ReminderFile::encode(missed)));
    QStringList logged;
    NotificationScheduler::Dependencies deps;
    deps.center = center;
    deps.remindersFile = file;
    deps.clock = WallClock{[this] { return now; }, newYork};
    deps.sleeper = clock;
    deps.log = [&logged](const QString &line) { logged << line; };
    scheduler = std::make_unique<NotificationScheduler>(std::move(deps));
    scheduler->registerCategories();
    const auto kept = [&] {
        QFile written(file);
        if (!written.open(QIODevice::ReadOnly)) {
            return QStringList();
        }
        QStringList keptNames;
        for (const PendingReminder &reminder : ReminderFile(file).read()) {
            keptNames << reminder.taskName;
        }
        return keptNames;
    };

    startServer();
    server->answer = FakeNotificationServer::Answer::Late;
    scheduler->startReminders();
    ASSERT_TRUE(spinUntil([&] { return server->heldAnswers() == few; }, 20s)) << "not handed over";
    server->releaseAnswers();
    ASSERT_TRUE(spinUntil([&] { return server->heldAnswers() == few; }, 20s)) << "the next few were not handed over";
    EXPECT_EQ(kept(), names) << "written before the save interval";

    scheduler->beginQuit();
    EXPECT_TRUE(spinUntil([&] { return kept() == names.mid(few); }, 20s)) << "those taken stayed in the file";
    server->answer = FakeNotificationServer::Answer::AtOnce;
    server->releaseAnswers();
    EXPECT_TRUE(spinUntil([&] { return kept().isEmpty(); }, 20s)) << "those taken while it quits stayed in the file";
    EXPECT_FALSE(scheduler->isSavingReminders());

    const FakeNotificationServer::Notification &failed = show([](NotificationScheduler &s, auto done) {
        s.notifyTaskCreateFailed(QStringLiteral("Call the plumber"), QStringLiteral("Internal error"),
                                 QUuid::createUuid(), std::nullopt, std::move(done));
    });
    EXPECT_EQ(failed.summary, QStringLiteral("Couldn't create task"));
    EXPECT_TRUE(failed.actionKeys().isEmpty()) << "a Retry the ended app could not run";
    EXPECT_EQ(logged, QStringList{QStringLiteral("KestrikBar: Couldn't create task — Call the plumber: Internal error")});
    EXPECT_EQ(server->notifications.size(), std::size_t(2 * few + 1)) << "handed over while it quits";
}

// The app quits with notifications on show that offer something to press (a failure's
// Retry, a created task's Copy Link and Open, a reminder's click), one the user closed before,
// and one the server has not answered for yet: each on show is shown again in its place, its
// words as they were, with nothing to press and no sound, the late one once it is answered;
// the closed one stays closed. The quit's wait ends once the server has answered for them all.
TEST_F(NotificationsOnABus, AtAQuitTheNotificationsOnShowOfferNothingMore)
{
    startServer();
    scheduler->startReminders();
    const uint failed = show([](NotificationScheduler &s, auto done) {
                            s.notifyTaskCreateFailed(QStringLiteral("Call the plumber"),
                                                     QStringLiteral("Internal error"), QUuid::createUuid(),
                                                     std::nullopt, std::move(done));
                        }).id;
    const uint createdTask = show(created(taskURL, 0, std::nullopt, std::nullopt)).id;
    const uint closedBefore = show([](NotificationScheduler &s, auto done) {
                                  s.notifyBulkCreateFailed(QStringLiteral("Internal error"), QUuid::createUuid(),
                                                           std::nullopt, std::move(done));
                              }).id;
    server->close(closedBefore, 2);
    ASSERT_NO_FATAL_FAILURE(keepReminder(QStringLiteral("Water the plants")));
    now = QDateTime(QDate(2025, 3, 14), QTime(9, 0), newYork);
    scheduler->reminders().checkNow();
    ASSERT_TRUE(spinUntil([&] { return server->notifications.size() == 4; }, 20s)) << "the reminder was not shown";
    const uint reminder = server->notifications.back().id;
    server->answer = FakeNotificationServer::Answer::Late;
    scheduler->notifyTaskCreated(QStringLiteral("Fix the sink"), taskURL, 1, std::nullopt, QUuid::createUuid(),
                                 std::nullopt, {});
    ASSERT_TRUE(spinUntil([&] { return server->heldAnswers() == 1; }, 20s));
    const uint late = server->notifications.back().id;
    ASSERT_TRUE(spinUntil([&] { return center->openCount() == 3; }, 20s));
    const std::vector<FakeNotificationServer::Notification> before = server->notifications;

    scheduler->beginQuit();
    EXPECT_TRUE(scheduler->isWithdrawingActions());
    ASSERT_TRUE(spinUntil([&] { return server->replacements == 3; }, 20s)) << "those on show were not shown again";
    server->answer = FakeNotificationServer::Answer::AtOnce;
    server->releaseAnswers();
    ASSERT_TRUE(spinUntil([&] { return !scheduler->isWithdrawingActions(); }, 20s)) << "the quit still waits";
    EXPECT_EQ(server->replacements, 4) << "the one answered late was not shown again";

    ASSERT_EQ(server->notifications.size(), before.size()) << "shown anew rather than in their place";
    for (std::size_t i = 0; i < before.size(); ++i) {
        const FakeNotificationServer::Notification &shown = server->notifications.at(i);
        SCOPED_TRACE(shown.summary.toStdString());
        EXPECT_EQ(shown.summary, before.at(i).summary);
        EXPECT_EQ(shown.body, before.at(i).body);
        if (shown.id == closedBefore) {
            EXPECT_FALSE(shown.open);
            EXPECT_FALSE(shown.actionKeys().isEmpty()) << "the closed one was shown again";
            continue;
        }
        EXPECT_TRUE(shown.open);
        EXPECT_FALSE(before.at(i).actionKeys().isEmpty());
        EXPECT_TRUE(shown.actionKeys().isEmpty()) << "it offers what the ended app could not do";
        EXPECT_FALSE(shown.hints.contains(QStringLiteral("sound-name"))) << "it sounds again";
    }
    for (const uint id : {failed, createdTask, reminder, late}) {
        EXPECT_TRUE(std::any_of(server->notifications.begin(), server->notifications.end(),
                                [id](const auto &shown) { return shown.id == id && shown.open; }));
    }
}

// A server that takes what it is sent but is too busy to answer (or stopped) holds the quit's
// wait no longer than the withdraw wait: what it was sent, it shows when it gets to it.
TEST_F(NotificationsOnABus, AtAQuitAServerThatDoesNotAnswerHoldsItOnlyBriefly)
{
    startServer();
    show([](NotificationScheduler &s, auto done) {
        s.notifyTaskCreateFailed(QStringLiteral("Call the plumber"), QStringLiteral("Internal error"),
                                 QUuid::createUuid(), std::nullopt, std::move(done));
    });
    ASSERT_TRUE(spinUntil([&] { return center->openCount() == 1; }, 20s));
    server->stopped = true;
    scheduler->beginQuit();
    ASSERT_TRUE(spinUntil([&] { return server->replacements == 1; }, 20s));
    for (int i = 0; i < 10; ++i) {
        QCoreApplication::processEvents();
    }
    EXPECT_TRUE(scheduler->isWithdrawingActions());
    clock->advance(NotificationScheduler::withdrawWait);
    EXPECT_FALSE(scheduler->isWithdrawingActions());
    EXPECT_TRUE(server->notifications.front().actionKeys().isEmpty());
    server->releaseAnswers();
}

// A notification may still wait for the server to say what it reads (the first since the
// server came, or since it last answered nothing) when the quit begins: what the server is
// sent once it answers offers nothing either, and needs no showing again.
TEST_F(NotificationsOnABus, AtAQuitANotificationStillWaitingForTheServerOffersNothing)
{
    startServer();
    server->stopped = true;
    // Handed to the center itself: the scheduler asks the server first, so one of its results
    // meets this wait only once that question has gone unanswered for the call's whole wait.
    platform::NotificationRequest request;
    request.identifier = QStringLiteral("failed");
    request.title = QStringLiteral("Couldn't create task");
    request.body = QStringLiteral("Call the plumber: Internal error");
    request.actions = {{NotificationScheduler::retryAction, QStringLiteral("Retry")}};
    QCoro::Task<bool> adding = center->add(request);
    ASSERT_TRUE(spinUntil([&] { return server->heldAnswers() == 1; }, 20s)) << "the server was not asked";

    scheduler->beginQuit();
    server->releaseAnswers();
    ASSERT_TRUE(spinUntil([&] { return server->notifications.size() == 1; }, 20s)) << "not sent";
    EXPECT_TRUE(server->notifications.front().actionKeys().isEmpty()) << "a Retry the ended app could not run";

    server->stopped = false;
    server->releaseAnswers();
    EXPECT_TRUE(runTask(std::move(adding)));
    ASSERT_TRUE(spinUntil([&] { return !scheduler->isWithdrawingActions(); }, 20s)) << "the quit still waits";
    EXPECT_EQ(server->replacements, 0);
}

TEST_F(NotificationsOnABus, WithoutAServiceNothingIsShownUntilOneComes)
{
    // No server: results are not delivered and reminders are dropped.
    EXPECT_FALSE(deliver(created(taskURL, 0, std::nullopt, std::nullopt)));
    EXPECT_FALSE(deliver([](NotificationScheduler &s, auto done) {
        s.notifyBulkCreateFailed(QStringLiteral("E"), QUuid::createUuid(), std::nullopt, std::move(done));
    }));
    scheduler->requestNotificationPermissionIfNeeded();
    scheduler->scheduleReminder(QStringLiteral("Dropped"), taskURL,
                                PointInTime::fromDateTime(QDateTime(QDate(2025, 3, 14), QTime(9, 0), newYork)));
    spinUntil([] { return false; }, 300ms);
    EXPECT_TRUE(scheduler->reminders().pending().empty());

    // A server that starts later is used from then on.
    startServer();
    EXPECT_EQ(show(created(taskURL, 0, std::nullopt, std::nullopt)).body, QStringLiteral("Task created"));
}
