// The results of submissions in notifications, through the real D-Bus client against a small
// notification server on a bus of the test's own: what each shows, its body escaped only for a
// server that reads markup, what its buttons and a click do, which responses are answered (this
// program's, from the service's owner, under the numbers of the server that showed them), and
// when a result counts as delivered.

#include "NotificationSchedulerFixture.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCall>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

using namespace kestrik;
using namespace kestrik::test;
using namespace std::chrono_literals;

namespace {

// The tests here share one pattern. A Post is a callable that takes the scheduler and a completion
// callback; it is run against the fake server, and the test then compares what the server
// recorded, or what ended up in copied, opened and retried. Most cases sit in tables that one loop
// walks, with the case name in the failure output. Bus traffic is asynchronous, so a check for an
// effect spins until it appears, while a check that nothing happened comes after settleResponses.
// bulkFailures supplies a list of the wanted length with a fresh id per entry.
std::vector<BulkFailure> bulkFailures(int count)
{
    std::vector<BulkFailure> failures;
    for (int i = 0; i < count; ++i) {
        failures.push_back(BulkFailure{QUuid::createUuid(), QStringLiteral("line"), QStringLiteral("failed")});
    }
    return failures;
}

} // namespace

// A single server takes every case in turn, so its list of notifications grows through the loop
// and the two extra posts at the end can be compared as its last two entries.
TEST_F(NotificationsOnABus, EachResultShowsItsTextsAndButtons)
{
    startServer();
    // One id serves all rows that can be retried. The rows that pass it expect a RETRY button, and
    // those that pass std::nullopt expect none.
    const QUuid retryID = QUuid::createUuid();
    struct Case
    {
        const char *name;
        Post post;
        QString title;
        QString body;
        // Only the action keys, in the order they are sent. The labels are checked separately in
        // the loop, for being distinct rather than for their wording.
        QStringList actions;
    };
    // A task with an address opens on a click; that action is its "Open in Kestrik", which
    // desktops that list a notification's actions show once.
    const QStringList openable{QStringLiteral("default"), QStringLiteral("COPY_LINK")};
    // The arguments of created are the address, the number of failed attachments, a failure
    // summary and the retry id. The count decides whether the summary is used: with 0 failures
    // "ignored" is dropped and the body stays "Task created", with 2 the summary is the whole
    // body, and with 3 and no summary the body is built from the count. One failure takes the
    // singular.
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
             // The body joins the task's name and the reason with a colon, since the title says
             // only that a creation failed.
             s.notifyTaskCreateFailed(QStringLiteral("Call the plumber"), QStringLiteral("Couldn't reach Kestrik."),
                                      retryID, std::nullopt, std::move(done));
         },
         QStringLiteral("Couldn't create task"), QStringLiteral("Call the plumber: Couldn't reach Kestrik."),
         {QStringLiteral("RETRY")}},
        {"one task created in bulk",
         [](NotificationScheduler &s, auto done) {
             // An empty failure list gives the body that says all were created, and without a
             // retry id there is no button. The count of 1 also pins the singular title.
             s.notifyBulkComplete(1, {}, std::nullopt, std::nullopt, std::move(done));
         },
         QStringLiteral("1 task created"), QStringLiteral("All tasks created in Kestrik"), {}},
        {"bulk with one failed line",
         [&](NotificationScheduler &s, auto done) {
             // The 5 counts the tasks that were created, not the lines submitted: the title stays
             // at 5 and the one failure is counted in the body.
             s.notifyBulkComplete(5, bulkFailures(1), retryID, std::nullopt, std::move(done));
         },
         QStringLiteral("5 tasks created"), QStringLiteral("1 task failed"), {QStringLiteral("RETRY")}},
        {"bulk with nothing created",
         [&](NotificationScheduler &s, auto done) {
             // Zero created is still reported as a finished run, with the plural "0 tasks", rather
             // than with the title of a run that failed as a whole.
             s.notifyBulkComplete(0, bulkFailures(2), retryID, std::nullopt, std::move(done));
         },
         QStringLiteral("0 tasks created"), QStringLiteral("2 tasks failed"), {QStringLiteral("RETRY")}},
        {"bulk failed as a whole",
         [&](NotificationScheduler &s, auto done) {
             // No single task is concerned, so no name is passed and the reason alone makes up the
             // body.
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
             // The note comes last, after the name and the reason, so that the failure itself is
             // read first.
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
        // The actions are a flat list that alternates key and label, so the labels sit at the odd
        // indexes: with three actions these are 1, 3 and 5.
        for (qsizetype i = 1; i < shown.actions.size(); i += 2) {
            labels << shown.actions.at(i);
        }
        // removeDuplicates returns how many entries it took out, so 0 means that all labels
        // differ. A click action and a button with the same label would give 1, and a desktop that
        // lists both would show that entry twice. The message prints the list after the removal.
        EXPECT_EQ(labels.removeDuplicates(), 0) << c.name << ": " << labels.join(QLatin1Char(',')).toStdString();
        EXPECT_EQ(shown.appName, QStringLiteral("KestrikBar")) << c.name;
        EXPECT_EQ(shown.hints.value(QStringLiteral("desktop-entry")).toString(), appID) << c.name;
        EXPECT_EQ(shown.hints.value(QStringLiteral("sound-name")).toString(), QStringLiteral("message-new-instant"))
            << c.name;
        // In the notification protocol -1 leaves the time on show to the server's own settings,
        // whereas 0 would mean that it never expires.
        EXPECT_EQ(shown.expireTimeout, -1) << c.name;
    }
    // The same content twice is two notifications: none replaces another.
    show(cases.front().post);
    show(cases.front().post);
    const auto &all = server->notifications;
    // Different ids show that the second post did not reuse the first one's place. The equal
    // summaries checked next make sure that the two really had the same content.
    EXPECT_NE(all[all.size() - 1].id, all[all.size() - 2].id);
    EXPECT_EQ(all[all.size() - 1].summary, all[all.size() - 2].summary);
}

// The same failure is sent to two servers that differ only in whether they announce body-markup.
// Escaping for the plain one would show the user literal entities, and not escaping for the other
// would let a task's name be read as tags.
TEST_F(NotificationsOnABus, TheBodyIsEscapedOnlyForAServerThatReadsMarkup)
{
    // The name holds a tag, an ampersand and double quotes. The first two must be escaped for a
    // markup server, while the quotes are expected unchanged in both passes.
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
        // Both the name and the reason are escaped: "x < y" becomes "x &lt; y" just as the tags in
        // the name do. The ampersand becomes &amp; once, and those of the new entities are not
        // escaped again.
        EXPECT_EQ(shown.body, markup ? QStringLiteral("Fix &lt;b&gt;bold&lt;/b&gt; &amp; \"quotes\": x &lt; y")
                                     : name + QStringLiteral(": x < y"))
            << markup;
        EXPECT_EQ(shown.summary, QStringLiteral("Couldn't create task")) << "the summary is plain text";
    }
}

// Each case shows a notification, has the server report one action on it and compares all three
// records, so an action that does the right thing and something else besides fails too.
TEST_F(NotificationsOnABus, ButtonsAndAClickDoWhatTheNotificationCarries)
{
    startServer();
    const QUuid retryID = QUuid::createUuid();
    struct Case
    {
        const char *name;
        Post post;
        QString action;
        // This and the next two fields are the full expected contents of the fixture's records of
        // the same names. Three empty lists mean that the action must have no effect.
        std::vector<QString> copied;
        std::vector<QUrl> opened;
        std::vector<QUuid> retried;
    };
    // The server may report a key that the notification never offered, such as RETRY without a
    // retry id or "default" on a failure, and those rows expect nothing to happen. OPEN_TASK still
    // opens a task whose notification offers only "default" for that. An address with the file or
    // javascript scheme is not opened by either key.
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
        // The records collect across cases, so they are emptied before the post. Otherwise the
        // address opened by one row would be counted for the next.
        copied.clear();
        opened.clear();
        retried.clear();
        const uint id = show(c.post).id;
        // The server records a notification before the client has read the number it was given in
        // the answer. The action is sent only after the center counts an open one, as it could not
        // match the number earlier.
        ASSERT_TRUE(spinUntil([&] { return center->openCount() >= 1; }));
        server->invoke(id, c.action);
        // Rows that expect no effect have no event to wait for, so all rows settle the same way
        // before the records are compared.
        settleResponses();
        EXPECT_EQ(copied, c.copied) << c.name;
        EXPECT_EQ(opened, c.opened) << c.name;
        EXPECT_EQ(retried, c.retried) << c.name;
    }
}

// Two clicks that must be ignored come first: one on another program's notification, and one with
// our own number from a sender that is not the service. A genuine click then follows, which shows
// that our notification was able to answer all along.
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
    // The arguments follow the protocol's order: program, number to replace, icon, summary, body,
    // actions, hints, timeout. The cast matters because a plain 0 would be sent as a signed
    // integer and the call would not match Notify's signature.
    notify << QStringLiteral("Other") << uint(0) << QString() << QStringLiteral("Theirs") << QString()
           << QStringList{QStringLiteral("default"), QStringLiteral("Open")} << QVariantMap() << -1;
    other.asyncCall(notify);
    ASSERT_TRUE(spinUntil([&] { return server->notifications.size() == 2; }));
    // The service broadcasts the click to every listener, so our client receives it too and has to
    // see that the number is not one of its own.
    server->invoke(server->notifications.back().id, QStringLiteral("default"));

    // A signal that claims to come from the service, sent by a program that does not own
    // its name.
    QDBusMessage forged = QDBusMessage::createSignal(QStringLiteral("/org/freedesktop/Notifications"),
                                                     QStringLiteral("org.freedesktop.Notifications"),
                                                     QStringLiteral("ActionInvoked"));
    // The number and the action are both valid for our notification, so the sender is the only
    // thing that gives the signal away. The bus itself fills in the sender, and it is the other
    // program's connection.
    forged << ours << QStringLiteral("OPEN_TASK");
    other.send(forged);

    settleResponses();
    EXPECT_TRUE(opened.empty());

    // Once the service reports it closed, a notification answers no more.
    server->invoke(ours, QStringLiteral("OPEN_TASK"));
    // The same number and action as in the forged signal open the task when the service sends
    // them, so the empty list above was not due to a notification that had stopped listening.
    ASSERT_TRUE(spinUntil([&] { return opened.size() == 1; }));
    server->invoke(ours, QStringLiteral("OPEN_TASK"));
    settleResponses();
    EXPECT_EQ(opened.size(), 1u);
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
    // The name has to be free before the next server starts, or that server could not take it.
    ASSERT_TRUE(spinUntil([&] { return !bus.hasOwner(service); }));
    server = std::make_unique<FakeNotificationServer>(bus.connect(QStringLiteral("restarted server")));
    ASSERT_TRUE(server->start());

    QDBusMessage notify = QDBusMessage::createMethodCall(service, QStringLiteral("/org/freedesktop/Notifications"),
                                                         service, QStringLiteral("Notify"));
    notify << QStringLiteral("Other") << uint(0) << QString() << QStringLiteral("Theirs") << QString()
           << QStringList{QStringLiteral("default"), QStringLiteral("Open")} << QVariantMap() << -1;
    bus.connect(QStringLiteral("other-program")).asyncCall(notify);
    ASSERT_TRUE(spinUntil([&] { return server->notifications.size() == 1; }));
    // The rest of the test depends on this. If the new server gave another number, the click below
    // would be ignored for being unknown and would say nothing about numbers left from the earlier
    // server.
    ASSERT_EQ(server->notifications.front().id, ours) << "the same number again";
    // "default" is an action that our earlier notification offered as well, so an entry kept
    // across the restart would open the task here.
    server->invoke(ours, QStringLiteral("default"));

    settleResponses();
    EXPECT_TRUE(opened.empty());
    EXPECT_EQ(center->openCount(), 0) << "only the marker was ours, and it is closed";
}

// A result is delivered once the server has taken it. One it refuses, or leaves the bus
// without answering, is not delivered at once; one it holds (busy, or stopped altogether) is
// not delivered once the wait for it is over, so that the caller shows it elsewhere, and
// shows when the server gets to it. The answer is given once, whatever comes after it.
TEST_F(NotificationsOnABus, AResultIsDeliveredOnlyOnceTheServerHasTakenItAndAnsweredOnce)
{
    const QUuid retryID = QUuid::createUuid();
    // Most rows post this same result, so that they differ only in how the server behaves.
    const Post createFailed = [&](NotificationScheduler &s, auto done) {
        s.notifyTaskCreateFailed(QStringLiteral("Call the plumber"), QStringLiteral("E"), retryID, std::nullopt,
                                 std::move(done));
    };
    // Holds keeps back the answer to the notification, while Stopped answers no call at all.
    // LeavesHolding starts like Holds, but the server then goes away instead of answering late.
    enum class Server { Answers, Holds, Stopped, RefusesWithError, RefusesWithZero, LeavesHolding };
    struct Case
    {
        const char *name;
        Server server;
        Post post;
        // The value the completion callback must be given. It is true only for the row in which
        // the server answers with a number in time.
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
        // Stopped falls through to AtOnce here, as its silence comes from the separate flag set
        // below. LeavesHolding needs Late so that a call is still open when the server goes.
        server->answer = c.server == Server::Holds || c.server == Server::LeavesHolding
                             ? FakeNotificationServer::Answer::Late
                         : c.server == Server::RefusesWithError ? FakeNotificationServer::Answer::WithError
                         : c.server == Server::RefusesWithZero  ? FakeNotificationServer::Answer::WithZero
                                                                : FakeNotificationServer::Answer::AtOnce;
        server->stopped = c.server == Server::Stopped;
        // The callback shares ownership of the list, so a call that comes after this iteration has
        // ended, for example when an assertion returns early, still writes to live memory. A list
        // rather than a single bool lets a second answer be counted.
        auto answers = std::make_shared<std::vector<bool>>();
        c.post(*scheduler, [answers](bool delivered) { answers->push_back(delivered); });

        const bool holds = c.server == Server::Holds || c.server == Server::Stopped;
        if (holds) {
            ASSERT_TRUE(spinUntil([&] { return server->heldAnswers() == 1; }, 20s)) << "nothing held";
            // The clock moves only by hand, which lets the limit be checked to the millisecond: no
            // answer may have come at 1 ms before resultDeliveryWait, and the advance below
            // reaches it exactly.
            clock->advance(NotificationScheduler::resultDeliveryWait - 1ms);
            QCoreApplication::processEvents();
            EXPECT_TRUE(answers->empty()) << "answered before the wait was over";
            clock->advance(1ms);
        } else if (c.server == Server::LeavesHolding) {
            // The call must have reached the server before it goes. Otherwise this would be the
            // case of no service being there, not of one that leaves with a call open.
            ASSERT_TRUE(spinUntil([&] { return server->heldAnswers() == 1; }, 20s)) << "nothing held";
            server.reset();
            // Destroying the server object does not close its connection, which QtDBus keeps under
            // its name until it is disconnected by that name.
            QDBusConnection::disconnectFromBus(QStringLiteral("server"));
        }
        // Apart from the rows that hold, the clock has not been moved, so a refusal or a server
        // that leaves must bring the answer by itself and not through the delivery wait running
        // out.
        ASSERT_TRUE(spinUntil([&] { return !answers->empty(); }, 20s)) << "no answer";
        EXPECT_EQ(answers->front(), c.delivered);

        if (holds) {
            // The server goes on: the notification shows, and nothing more is answered.
            server->stopped = false;
            // Both settings are changed before the release, so that any call that follows from the
            // released answers is answered instead of being held again.
            server->answer = FakeNotificationServer::Answer::AtOnce;
            server->releaseAnswers();
            // A new server numbers afresh: only this notification is open.
            ASSERT_TRUE(spinUntil([&] { return center->openCount() == 1; }, 20s))
                << "the late answer was not taken";
            // The result was already reported as undelivered, yet it must show exactly once and
            // not be sent a second time.
            EXPECT_EQ(server->notifications.size(), 1u);
        }
        // Gives a second call of the callback the chance to arrive before the answers are counted.
        QCoreApplication::processEvents();
        EXPECT_EQ(answers->size(), 1u) << "answered more than once";
        // Each case leaves the bus without a server, and the wait for the name to be free lets the
        // next startServer take it. The exact counts above rely on each case starting with a new
        // server.
        server.reset();
        QDBusConnection::disconnectFromBus(QStringLiteral("server"));
        ASSERT_TRUE(spinUntil([&] { return !bus.hasOwner(QStringLiteral("org.freedesktop.Notifications")); }));
    }
}
