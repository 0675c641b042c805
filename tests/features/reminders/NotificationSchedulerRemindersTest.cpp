// Reminders through the real D-Bus client against a small notification server on a bus of the
// test's own: each waits for its time and opens its task, comes when a server appears, is kept
// for a server that answers nothing, counts as shown once the server answers however late and
// across a restart, is offered again when refused, when the server that held it ends or when
// the program ended before the answer, and a backlog is handed over and written once.

#include "NotificationSchedulerFixture.h"
#include "support/SmallFile.h"
#include "testsupport/FileReplacements.h"

#include <QElapsedTimer>
#include <QFile>

#include <gtest/gtest.h>

#include <thread>
#include <vector>

using namespace kestrik;
using namespace kestrik::test;
using namespace std::chrono_literals;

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
