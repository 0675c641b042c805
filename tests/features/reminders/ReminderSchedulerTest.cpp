// When reminders come: on time by a wall clock the test sets, through the clocks' spring and
// autumn changes and the system's zone at each check, after a launch that missed them, and
// handed over to the desktop a few at a time until it takes them; and one reminder on the real
// clock and timer.

#include "ReminderSchedulerFixture.h"
#include "testsupport/RunTask.h"
#include "testsupport/TestEnvironment.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <optional>

using namespace kestrik;
using namespace kestrik::test;
using namespace std::chrono_literals;

TEST_F(ReminderSchedulerTest, FiresOnTimeAndNeverSleepsPastAResume)
{
    auto scheduler = launch();
    scheduler->start();
    EXPECT_FALSE(scheduler->nextCheck().has_value()) << "no timer while nothing waits";

    // Due in 30 seconds; a fraction of a second of the time asked for is dropped.
    scheduler->schedule(reminder(QStringLiteral("Stand-up"), wall(3, 14, 9).addMSecs(700)));
    ASSERT_TRUE(scheduler->nextCheck().has_value());
    EXPECT_GT(*scheduler->nextCheck(), 29s);
    EXPECT_LE(*scheduler->nextCheck(), 30s);

    now = wall(3, 14, 8, 59, 59).addMSecs(999);
    scheduler->checkNow();
    EXPECT_TRUE(delivered.empty()) << "a millisecond early";
    EXPECT_LE(*scheduler->nextCheck(), 1ms);

    now = wall(3, 14, 9);
    scheduler->checkNow();
    ASSERT_EQ(deliveredNames(), std::vector<QString>{QStringLiteral("Stand-up")});
    EXPECT_TRUE(scheduler->pending().empty());
    EXPECT_FALSE(scheduler->nextCheck().has_value());
    scheduler->checkNow();
    EXPECT_EQ(delivered.size(), 1u) << "once";

    // A reminder two days off: the timer still wakes within the longest sleep, so a
    // machine that slept through the time (its monotonic timer stopped) catches up.
    scheduler->schedule(reminder(QStringLiteral("Renew the lease"), wall(3, 16, 9)));
    EXPECT_GT(*scheduler->nextCheck(), ReminderScheduler::longestSleep - 1s);
    EXPECT_LE(*scheduler->nextCheck(), ReminderScheduler::longestSleep);
    now = wall(3, 16, 11);
    scheduler->checkNow();
    EXPECT_EQ(delivered.back(), std::make_pair(QStringLiteral("Renew the lease"), wall(3, 16, 11)));
}

TEST_F(ReminderSchedulerTest, AWallTimeIsDueOnTheCurrentZonesClockAcrossTheSpringChange)
{
    // 02:30 does not exist on 9 March in New York: the reminder comes when the gap ends.
    now = wall(3, 9, 1, 59, 59);
    auto scheduler = launch();
    scheduler->schedule(PendingReminder{QStringLiteral("kestrikbar-reminder-X"), QStringLiteral("Gap"), std::nullopt,
                                        QDate(2025, 3, 9), QTime(2, 30)});
    EXPECT_LE(*scheduler->nextCheck(), 1s);
    now = QDateTime(QDate(2025, 3, 9), QTime(7, 0), QTimeZone::utc()); // 03:00 EDT
    scheduler->checkNow();
    EXPECT_EQ(deliveredNames(), std::vector<QString>{QStringLiteral("Gap")});
}

TEST_F(ReminderSchedulerTest, OneMissedWhileClosedComesAtLaunchAndOnlyOnce)
{
    {
        auto first = launch();
        first->schedule(reminder(QStringLiteral("Missed"), wall(3, 14, 9)));
        first->schedule(reminder(QStringLiteral("Tomorrow"), wall(3, 15, 9)));
    }
    now = wall(3, 14, 18);
    {
        auto second = launch();
        second->start();
        EXPECT_EQ(deliveredNames(), std::vector<QString>{QStringLiteral("Missed")});
        EXPECT_EQ(second->pending().size(), 1u);
    }
    auto third = launch();
    third->start();
    EXPECT_EQ(delivered.size(), 1u);
    EXPECT_EQ(third->pending().size(), 1u);
}

// A reminder leaves the file only once the desktop has taken it. One it did not take (no
// notification service yet, as at a launch before the desktop's service is up, or a
// service that refused it) waits, without the timer spinning on it, and is offered again
// after a while, or as soon as a service appears.
TEST_F(ReminderSchedulerTest, ADueReminderStaysUntilTheDesktopTakesIt)
{
    desktopTakes = false;
    {
        auto first = launch();
        first->start();
        first->schedule(reminder(QStringLiteral("Water the plants"), wall(3, 14, 9)));
        now = wall(3, 14, 9);
        first->checkNow();
        EXPECT_EQ(handedOver, 1);
        EXPECT_EQ(first->pending().size(), 1u) << "kept while nobody took it";
        ASSERT_TRUE(first->nextCheck().has_value()) << "never offered again";
        EXPECT_GT(*first->nextCheck(), ReminderScheduler::retryInterval - 1s) << "the timer spins on it";
        EXPECT_LE(*first->nextCheck(), ReminderScheduler::retryInterval);
        now = now.addMSecs(ReminderScheduler::retryInterval.count() - 1);
        first->checkNow();
        EXPECT_EQ(handedOver, 1) << "offered again too soon";
        now = wall(3, 14, 9).addMSecs(ReminderScheduler::retryInterval.count());
        first->checkNow();
        EXPECT_EQ(handedOver, 2) << "not offered again while it waits";
        // The wall clock is put back: the next check offers it, rather than one that much
        // later.
        now = wall(3, 14, 9, 0, 10);
        first->checkNow();
        EXPECT_EQ(handedOver, 3);
    }
    ASSERT_EQ(keptFile().size(), 1u);

    // The next launch tries again, with the desktop still without a service, and once one
    // appears, before the time to offer it again has come.
    now = wall(3, 14, 10);
    auto second = launch();
    second->start();
    EXPECT_EQ(handedOver, 4);
    EXPECT_EQ(second->pending().size(), 1u);
    desktopTakes = true;
    second->retryUndelivered();
    EXPECT_EQ(deliveredNames(), std::vector<QString>{QStringLiteral("Water the plants")});
    EXPECT_TRUE(second->pending().empty());
    EXPECT_TRUE(keptFile().empty());
    EXPECT_FALSE(second->nextCheck().has_value());
}

// A backlog (everything that fell due overnight, at login) goes to the desktop a few at a
// time: the next few once the desktop has answered for those before. The file is not
// written again for each few: those taken leave it once the first of them has waited the
// save interval on the wall clock, when the backlog has been handed over, or at a quit, so
// a restart after a quit offers again only those whose answer it cut off.
TEST_F(ReminderSchedulerTest, ABacklogIsHandedOverAFewAtATime)
{
    const int few = ReminderScheduler::handOverAtOnce;
    const int backlog = 3 * few + 1;
    const std::vector<QString> names = keepOvernightBacklog(backlog);
    const auto namesFrom = [&](int begin, int end = -1) {
        return std::vector<QString>(names.begin() + begin, end < 0 ? names.end() : names.begin() + end);
    };
    answersLate = true;
    now = wall(3, 14, 8);
    {
        auto second = launch();
        second->start();
        ASSERT_EQ(held.size(), std::size_t(few)) << "all at once";
        EXPECT_TRUE(second->isHandingOver());
        EXPECT_EQ(keptNames(), names);
        // Time passes while the desktop is busy: nothing more is handed over, and the timer
        // does not spin on the reminders that wait their turn.
        now = wall(3, 14, 8, 5);
        second->checkNow();
        EXPECT_EQ(held.size(), std::size_t(few));
        EXPECT_FALSE(second->nextCheck().has_value() && *second->nextCheck() < 1s);

        EXPECT_EQ(answerHeld(), namesFrom(0, few)) << "earliest first";
        ASSERT_EQ(held.size(), std::size_t(few)) << "the next few";
        EXPECT_EQ(keptNames(), names) << "the file was written again for a few";

        // The first of those taken has waited the save interval when the desktop answers
        // for the second few: all taken so far leave the file.
        now = now.addMSecs(ReminderScheduler::saveInterval.count());
        EXPECT_EQ(answerHeld(), namesFrom(few, 2 * few));
        EXPECT_EQ(keptNames(), namesFrom(2 * few));
        ASSERT_EQ(held.size(), std::size_t(few));
        EXPECT_EQ(answerHeld(), namesFrom(2 * few, 3 * few));
        EXPECT_EQ(keptNames(), namesFrom(2 * few)) << "the file was written again for a few";
        ASSERT_EQ(held.size(), 1u);
        // The program quits while the desktop holds the last one.
    }
    EXPECT_EQ(keptNames(), namesFrom(3 * few)) << "those taken stayed in the file at the quit";
    held.clear();
    answersLate = false;
    auto third = launch();
    third->start();
    EXPECT_EQ(deliveredNames(), names) << "each once, in order";
    EXPECT_TRUE(keptFile().empty()) << "not written when the backlog had been handed over";
    EXPECT_EQ(handedOver, backlog + 1) << "only the one whose answer the quit cut off is offered again";
}

// The app quits while a backlog is handed over: those the desktop took leave the file at once,
// not a save interval later (the quit would end the app first), and so does each the desktop
// takes while the quit holds; no more are handed over, and the next start offers the rest.
TEST_F(ReminderSchedulerTest, AtAQuitWhatTheDesktopTookLeavesTheFileAtOnceAndNoMoreIsHandedOver)
{
    const int few = ReminderScheduler::handOverAtOnce;
    const std::vector<QString> names = keepOvernightBacklog(3 * few);
    const auto namesFrom = [&](int begin) { return std::vector<QString>(names.begin() + begin, names.end()); };
    answersLate = true;
    now = wall(3, 14, 8);
    {
        auto second = launch();
        int saved = 0;
        QObject::connect(second.get(), &ReminderScheduler::saved, [&] { ++saved; });
        second->start();
        answerHeld();
        ASSERT_EQ(held.size(), std::size_t(few)) << "the next few";
        EXPECT_EQ(keptNames(), names) << "written before the save interval";

        second->saveForQuit();
        EXPECT_EQ(keptNames(), namesFrom(few)) << "those taken stayed in the file at the quit";
        EXPECT_FALSE(second->isSaving());
        EXPECT_EQ(saved, 1);
        EXPECT_EQ(answerHeld().size(), std::size_t(few));
        EXPECT_TRUE(held.empty()) << "handed over while the app quits";
        EXPECT_EQ(keptNames(), namesFrom(2 * few)) << "those taken while the app quits stayed in the file";
        now = now.addSecs(60);
        second->checkNow();
        EXPECT_TRUE(held.empty()) << "handed over while the app quits";
    }
    answersLate = false;
    auto third = launch();
    third->start();
    EXPECT_EQ(deliveredNames(), names) << "each once, in order";
}

// The next reminder's moment comes while the one before it is handed over: it is still
// waited for.
TEST_F(ReminderSchedulerTest, OneThatFallsDueWhileAnotherIsHandedOverIsNotForgotten)
{
    auto scheduler = launch();
    scheduler->schedule(reminder(QStringLiteral("First"), wall(3, 14, 9)));
    scheduler->schedule(reminder(QStringLiteral("Second"), wall(3, 14, 9, 0, 1)));
    whileHandedOver = [this] { now = wall(3, 14, 9, 0, 1); };
    now = wall(3, 14, 9);
    scheduler->checkNow();
    EXPECT_EQ(deliveredNames(), std::vector<QString>{QStringLiteral("First")});
    ASSERT_TRUE(scheduler->nextCheck().has_value()) << "nothing waits for the second";
    EXPECT_LE(*scheduler->nextCheck(), 1ms);
    scheduler->checkNow();
    EXPECT_EQ(deliveredNames(), (std::vector<QString>{QStringLiteral("First"), QStringLiteral("Second")}));
}

// A reminder kept without its moment is due when the wall clock of the zone the system
// has at each check reaches its wall time: the user who moves (or whose system zone is
// changed) while the program runs gets it by the new zone's clock.
TEST_F(ReminderSchedulerTest, AWallTimeIsDueByTheZoneTheSystemHasAtEachCheck)
{
    ScopedTimeZone zone("America/New_York");
    now = QDateTime(QDate(2025, 3, 14), QTime(13, 30), QTimeZone::utc()); // 09:30 EDT, 13:30 GMT
    ReminderScheduler scheduler(file, WallClock{[this] { return now; }, QTimeZone()},
                                [this](PendingReminder reminder) -> QCoro::Task<bool> {
                                    delivered.emplace_back(reminder.taskName, now);
                                    co_return true;
                                });
    scheduler.start();
    scheduler.schedule(PendingReminder{QStringLiteral("kestrikbar-reminder-Y"), QStringLiteral("Late lunch"),
                                       std::nullopt, QDate(2025, 3, 14), QTime(14, 0)});
    scheduler.checkNow();
    EXPECT_TRUE(delivered.empty()) << "14:00 has not come in New York";

    zone.moveTo("Europe/London");
    scheduler.checkNow();
    EXPECT_TRUE(delivered.empty()) << "nor in London";
    now = QDateTime(QDate(2025, 3, 14), QTime(14, 0), QTimeZone::utc());
    scheduler.checkNow();
    EXPECT_EQ(deliveredNames(), std::vector<QString>{QStringLiteral("Late lunch")}) << "14:00 in London";
}

// Each reminder keeps its moment: in the hour that New York's clocks show twice on
// 2 November 2025 (01:00 to 01:59, first EDT then EST) it comes when asked for, not at
// the first time the clock shows its wall time. The moment survives a restart.
TEST_F(ReminderSchedulerTest, AReminderComesAtItsMomentThroughTheRepeatedAutumnHour)
{
    const auto utc = [](int day, int hour, int minute = 0) {
        return QDateTime(QDate(2025, 11, day), QTime(hour, minute), QTimeZone::utc());
    };
    {
        auto first = launch();
        // "In 3 hours" at 23:30 EDT on the 1st: 01:30 EST, three hours later.
        now = utc(2, 3, 30);
        first->schedule(reminder(QStringLiteral("Three hours"), now.addSecs(3 * 3600)));
        // "In 30 minutes" at 01:40 EDT: 01:10 EST.
        now = utc(2, 5, 40);
        first->schedule(reminder(QStringLiteral("Half an hour"), now.addSecs(1800)));
        EXPECT_TRUE(delivered.empty()) << "the first 01:10 has passed, but not the moment";
    }
    const nlohmann::json kept = keptFile();
    ASSERT_EQ(kept.size(), 2u);
    EXPECT_EQ(kept[1]["fireAt"], "2025-11-02T01:10:00") << "the wall time, as earlier versions read it";
    EXPECT_EQ(kept[1]["fireAtUTC"], "2025-11-02T06:10:00Z");

    auto second = launch();
    second->start();
    now = utc(2, 6, 9);
    second->checkNow();
    EXPECT_TRUE(delivered.empty());
    now = utc(2, 6, 10);
    second->checkNow();
    EXPECT_EQ(deliveredNames(), std::vector<QString>{QStringLiteral("Half an hour")});
    now = utc(2, 6, 29);
    second->checkNow();
    EXPECT_EQ(delivered.size(), 1u) << "two hours after it was asked for is too soon";
    now = utc(2, 6, 30);
    second->checkNow();
    EXPECT_EQ(deliveredNames(), (std::vector<QString>{QStringLiteral("Half an hour"), QStringLiteral("Three hours")}));
}

// A reminder the desktop took leaves the file within the save interval, even while another
// handed over with it is still awaited: a crash shows it a second time only within that time.
TEST_F(ReminderSchedulerTest, OneTakenLeavesTheFileWhileAnotherOfItsFewIsAwaited)
{
    now = wall(3, 14, 8);
    {
        auto first = launch();
        first->schedule(reminder(QStringLiteral("A"), wall(3, 14, 9)));
        first->schedule(reminder(QStringLiteral("B"), wall(3, 14, 9)));
    }
    answersLate = true;
    now = wall(3, 14, 9);
    auto second = launch();
    second->start();
    ASSERT_EQ(held.size(), 2u);
    // The desktop takes A and holds B.
    const std::shared_ptr<Held> a = held.front();
    held.erase(held.begin());
    a->taken = true;
    a->resume.resume();
    ASSERT_EQ(deliveredNames(), std::vector<QString>{QStringLiteral("A")});
    now = now.addSecs(60);
    EXPECT_TRUE(spinUntil([&] { return keptNames() == std::vector<QString>{QStringLiteral("B")}; }, 20s))
        << "A stays in the file while B is awaited";
    EXPECT_EQ(answerHeld(), std::vector<QString>{QStringLiteral("B")});
    EXPECT_TRUE(keptFile().empty());
}

TEST(ReminderSchedulerRealClock, FiresWhenTheSystemClockReachesItsSecond)
{
    QTemporaryDir folder;
    std::optional<QDateTime> deliveredAt;
    ReminderScheduler scheduler(folder.filePath(QStringLiteral("reminders.json")), WallClock::system(),
                                [&](PendingReminder) -> QCoro::Task<bool> {
                                    deliveredAt = QDateTime::currentDateTimeUtc();
                                    co_return true;
                                });
    scheduler.start();
    const PendingReminder soon = PendingReminder::make(QStringLiteral("Soon"), std::nullopt,
                                                       QDateTime::currentDateTimeUtc().addMSecs(1500),
                                                       QTimeZone::systemTimeZone());
    const QDateTime due = soon.dueMoment(QTimeZone::systemTimeZone());
    scheduler.schedule(soon);
    ASSERT_TRUE(spinUntil([&] { return deliveredAt.has_value(); }, 20s)) << "the timer never delivered it";
    EXPECT_GE(*deliveredAt, due);
    EXPECT_TRUE(scheduler.pending().empty());
}
