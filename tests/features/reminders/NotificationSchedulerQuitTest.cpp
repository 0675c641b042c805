// The app's quit with notifications through the real D-Bus client, against a small notification
// server on a bus of the test's own: what the server took leaves the reminders' file at once,
// no notification on show or sent from then on offers anything the ended app could not run,
// and a server that does not answer holds the quit only briefly.

#include "NotificationSchedulerFixture.h"
#include "support/SmallFile.h"

#include <QCoreApplication>
#include <QFile>

#include <QCoroTask>

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

using namespace kestrik;
using namespace kestrik::test;
using namespace std::chrono_literals;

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
