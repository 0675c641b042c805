// Reminders waiting for their time on a wall clock the test sets, kept in a file across
// restarts; and one reminder on the real clock and timer.

#include "features/reminders/ReminderScheduler.h"
#include "support/SmallFile.h"
#include "testsupport/FileRights.h"
#include "testsupport/RunTask.h"
#include "testsupport/TestEnvironment.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>
#include <QTemporaryDir>

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <coroutine>
#include <functional>
#include <iostream>
#include <memory>
#include <optional>

#include <sys/stat.h>
#include <unistd.h>

using namespace kestrik;
using namespace kestrik::test;
using namespace std::chrono_literals;

namespace {

const QTimeZone newYork("America/New_York");

QDateTime wall(int month, int day, int hour, int minute = 0, int second = 0)
{
    return QDateTime(QDate(2025, month, day), QTime(hour, minute, second), newYork);
}

class ReminderSchedulerTest : public ::testing::Test
{
protected:
    QTemporaryDir folder;
    QString file = folder.filePath(QStringLiteral("KestrikBar/reminders.json"));
    QDateTime now = wall(3, 14, 8, 59, 30);
    std::vector<std::pair<QString, QDateTime>> delivered; // task name, wall clock at delivery
    // Whether the desktop takes what it is handed, and how often it was handed something.
    bool desktopTakes = true;
    int handedOver = 0;
    // Runs while a reminder is handed over.
    std::function<void()> whileHandedOver;

    // A desktop that answers only when the test says so (answerHeld()).
    bool answersLate = false;
    struct Held
    {
        QString taskName;
        std::coroutine_handle<> resume;
        bool taken = false;
    };
    std::vector<std::shared_ptr<Held>> held;
    struct AwaitAnswer
    {
        std::shared_ptr<Held> held;
        bool await_ready() const noexcept { return false; }
        void await_suspend(std::coroutine_handle<> handle) noexcept { held->resume = handle; }
        bool await_resume() const noexcept { return held->taken; }
    };

    // A scheduler as at one launch of the program.
    std::unique_ptr<ReminderScheduler> launch()
    {
        return std::make_unique<ReminderScheduler>(file, WallClock{[this] { return now; }, newYork},
                                                   [this](PendingReminder reminder) -> QCoro::Task<bool> {
                                                       ++handedOver;
                                                       if (whileHandedOver) {
                                                           whileHandedOver();
                                                       }
                                                       bool taken = desktopTakes;
                                                       if (answersLate) {
                                                           held.push_back(std::make_shared<Held>(Held{reminder.taskName, {}}));
                                                           // Named: GCC 12 may destroy a temporary awaiter twice.
                                                           AwaitAnswer answer{held.back()};
                                                           taken = co_await answer;
                                                       }
                                                       if (taken) {
                                                           delivered.emplace_back(reminder.taskName, now);
                                                       }
                                                       co_return taken;
                                                   });
    }

    // The desktop answers every hand-over it holds; gives the names it answered.
    std::vector<QString> answerHeld(bool taken = true)
    {
        std::vector<std::shared_ptr<Held>> answering;
        answering.swap(held);
        std::vector<QString> names;
        for (const auto &h : answering) {
            names.push_back(h->taskName);
            h->taken = taken;
            h->resume.resume();
        }
        return names;
    }

    std::vector<QString> keptNames() const
    {
        std::vector<QString> names;
        for (const auto &entry : keptFile()) {
            names.push_back(QString::fromStdString(entry["taskName"].get<std::string>()));
        }
        return names;
    }

    // The names the file keeps, in its order: "A,B"; what it holds when that is not a list.
    QString keptList() const
    {
        QFile kept(file);
        if (!kept.open(QIODevice::ReadOnly)) {
            return QStringLiteral("(no file)");
        }
        const QByteArray bytes = kept.readAll();
        const nlohmann::json list = nlohmann::json::parse(bytes.toStdString(), nullptr, false);
        if (!list.is_array()) {
            return QStringLiteral("(not a list) ") + QString::fromUtf8(bytes);
        }
        QStringList names;
        for (const auto &entry : list) {
            names << QString::fromStdString(entry.value("taskName", std::string("(no name)")));
        }
        return names.join(u',');
    }

    nlohmann::json keptFile() const
    {
        QFile kept(file);
        if (!kept.open(QIODevice::ReadOnly)) {
            return nullptr;
        }
        return nlohmann::json::parse(kept.readAll().toStdString());
    }

    static PendingReminder reminder(const QString &name, const QDateTime &at)
    {
        return PendingReminder::make(name, QStringLiteral("https://app.example/t/") + name, at, newYork);
    }

    std::vector<QString> deliveredNames() const
    {
        std::vector<QString> names;
        for (const auto &[name, at] : delivered) {
            names.push_back(name);
        }
        return names;
    }
};

} // namespace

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

TEST_F(ReminderSchedulerTest, SurvivesARestartInAFileOnlyTheUserReads)
{
    {
        auto first = launch();
        first->start();
        first->schedule(reminder(QStringLiteral("Later"), wall(3, 14, 10)));
        first->schedule(reminder(QStringLiteral("Sooner"), wall(3, 14, 9, 30)));
        PendingReminder bare = reminder(QStringLiteral("No address"), wall(3, 14, 11));
        bare.taskURL.reset();
        first->schedule(bare);
    }
    ASSERT_TRUE(QFile::exists(file));
    EXPECT_EQ(QFileInfo(file).permissions() & (QFile::ReadGroup | QFile::ReadOther | QFile::WriteGroup | QFile::WriteOther),
              QFile::Permissions());

    now = wall(3, 14, 9);
    auto second = launch();
    second->start();
    EXPECT_TRUE(delivered.empty());
    ASSERT_EQ(second->pending().size(), 3u);
    EXPECT_EQ(second->pending()[0].taskURL, QStringLiteral("https://app.example/t/Later"));
    EXPECT_FALSE(second->pending()[2].taskURL.has_value());
    EXPECT_EQ(second->pending()[1].time, QTime(9, 30));
    EXPECT_EQ(second->pending()[1].identifier.left(20), QStringLiteral("kestrikbar-reminder-"));

    now = wall(3, 14, 12);
    second->checkNow();
    EXPECT_EQ(deliveredNames(), (std::vector<QString>{QStringLiteral("Sooner"), QStringLiteral("Later"),
                                                      QStringLiteral("No address")}))
        << "earliest first";
}

// A long list, as a user who keeps a reminder on every task may gather: the file the program
// writes for it is read back whole at the next start, and a change then loses none of it,
// nor does a quit right after a few changes.
TEST_F(ReminderSchedulerTest, ALongListSurvivesARestartAndTheNextChange)
{
    constexpr int count = 30'000;
    {
        // Written as the program writes it, with names and addresses of an everyday length.
        nlohmann::json list = nlohmann::json::array();
        for (int i = 0; i < count; ++i) {
            const QString name = QStringLiteral("Follow up on the quarterly report, part %1").arg(i);
            const PendingReminder kept = PendingReminder::make(
                name, QStringLiteral("https://app.kestrik.example/t/86b%1x2yz").arg(i, 6, 10, QLatin1Char('0')),
                wall(3, 14, 10).addSecs(60 * i), newYork);
            list.push_back(nlohmann::json::parse(kept.toJson().dump()));
        }
        QDir().mkpath(QFileInfo(file).absolutePath());
        QFile written(file);
        ASSERT_TRUE(written.open(QIODevice::WriteOnly));
        written.write(QByteArray::fromStdString(list.dump(2)));
    }
    {
        auto first = launch();
        first->start();
        ASSERT_EQ(first->pending().size(), std::size_t(count)) << "the list was not read back";
        first->schedule(reminder(QStringLiteral("One more"), wall(3, 14, 9, 45)));
        // A list this long is written beside the interface: changes in quick succession,
        // then a quit at once, while the first of them may still be on its way to the disk.
        first->schedule(reminder(QStringLiteral("Two more"), wall(3, 14, 9, 46)));
        first->schedule(reminder(QStringLiteral("Three more"), wall(3, 14, 9, 47)));
    }
    auto second = launch();
    second->start();
    const std::vector<PendingReminder> kept = second->pending();
    ASSERT_EQ(kept.size(), std::size_t(count + 3)) << "the change lost part of the list, or the quit the last change";
    EXPECT_EQ(kept[count].taskName, QStringLiteral("One more"));
    EXPECT_EQ(kept[count + 2].taskName, QStringLiteral("Three more")) << "an older list was written last";
    EXPECT_TRUE(delivered.empty());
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
    std::vector<QString> names;
    now = wall(3, 13, 22);
    {
        auto first = launch();
        for (int i = 0; i < backlog; ++i) {
            names.push_back(QStringLiteral("Overnight %1").arg(i, 2, 10, QLatin1Char('0')));
            first->schedule(reminder(names.back(), wall(3, 14, 2, i)));
        }
    }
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

// A file that is there but does not read whole is never written over: the next change
// first sets it aside, under a name of its own beside it, as it was. What does not read
// holds nothing to remind of; the entries that do read still come. A named pipe in the
// file's place is never waited on (the start would hang), and a file too large, or an
// entry nested too deeply or holding too many values, is refused before it can take memory
// in proportion.
TEST_F(ReminderSchedulerTest, AnUnreadableFileIsSetAsideBeforeTheNextChange)
{
    const auto written = [](QByteArray content) {
        return [content](const QString &path) {
            QFile broken(path);
            return broken.open(QIODevice::WriteOnly | QIODevice::Truncate) && broken.write(content) == content.size();
        };
    };
    const QByteArray good = R"({"identifier":"y","taskName":"Good","fireAt":"2025-03-14T09:00:00"})";
    struct Case
    {
        const char *name;
        std::function<bool(const QString &)> make;
        bool keepsGoodEntry = false;
        bool isPipe = false;
    };
    const std::vector<Case> cases = {
        {"not JSON", written("not json")},
        {"cut off", written("[" + good + ",\n" + good.left(30)), true},
        {"not a list", written(R"({"a":1})")},
        {"one entry that does not read",
         written(R"([{"identifier":"x","taskName":"Bad time","fireAt":"soon"},
                     {"identifier":"z","taskName":"Moment without offset","fireAt":"2025-03-14T09:00:00",
                      "fireAtUTC":"2025-03-14T13:00:00"},
                     {"identifier":"a","taskName":"Short month","fireAt":"2025-3-14T09:00:00"},
                     {"identifier":"b","taskName":"No such day","fireAt":"2025-02-30T09:00:00"},
                     {"identifier":"c","taskName":"Hour 24","fireAt":"2025-03-14T24:00:00"},
                     {"identifier":"d","taskName":"No seconds","fireAt":"2025-03-14T09:00"},
                     {"identifier":"e","taskName":"Fraction","fireAt":"2025-03-14T09:00:00.5"},
                     {"identifier":"f","taskName":"Trailing","fireAt":"2025-03-14 T09:00:00"},
                     {"identifier":"g","taskName":"Slashes","fireAt":"2025/03/14T09:00:00"},
                     {"identifier":"y","taskName":"Good","fireAt":"2025-03-14T09:00:00"}])"),
         true},
        {"one reminder twice",
         written("[" + good + "," + R"({"identifier":"y","taskName":"Twice","fireAt":"2025-03-14T09:30:00"}])"),
         true},
        {"nested too deeply",
         written(R"([{"identifier":"x","taskName":"Deep","fireAt":"2025-03-14T09:00:00","more":)"
                 + QByteArray(1000, '[') + QByteArray(1000, ']') + "}," + good + "]"),
         true},
        {"an entry of more values than any reminder",
         written("[" + good + R"(,{"identifier":"z","taskName":"Wide","fireAt":"2025-03-14T09:00:00","more":[)"
                 + QByteArray(2 * json::maximumValueCount, '0').replace("00", "0,").chopped(1) + "]}]"),
         true},
        {"larger than any list of reminders",
         written("[" + good + QByteArray(ReminderScheduler::maximumFileSize, ' ') + "]")},
        {"a named pipe", [](const QString &path) { return ::mkfifo(QFile::encodeName(path).constData(), 0600) == 0; },
         false, true},
    };
    const QDir kestrikFolder(QFileInfo(file).absolutePath());
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        delivered.clear();
        QDir(kestrikFolder).removeRecursively();
        QDir().mkpath(kestrikFolder.path());
        ASSERT_TRUE(c.make(file));
        QByteArray original;
        if (!c.isPipe) {
            QFile before(file);
            ASSERT_TRUE(before.open(QIODevice::ReadOnly));
            original = before.readAll();
        }

        now = wall(3, 14, 10);
        {
            auto scheduler = launch();
            scheduler->start();
            EXPECT_EQ(deliveredNames(),
                      c.keepsGoodEntry ? std::vector<QString>{QStringLiteral("Good")} : std::vector<QString>{});
            scheduler->schedule(reminder(QStringLiteral("New"), wall(3, 15, 9)));
            // A later change does not set aside the file it wrote itself.
            scheduler->schedule(reminder(QStringLiteral("Newer"), wall(3, 15, 10)));
        }

        const QStringList aside = kestrikFolder.entryList({QStringLiteral("reminders.json.unreadable-*")},
                                                          QDir::Files | QDir::System | QDir::Hidden);
        ASSERT_EQ(aside.size(), 1) << "not set aside, or set aside more than once";
        const QString asidePath = kestrikFolder.filePath(aside.front());
        if (c.isPipe) {
            EXPECT_FALSE(QFileInfo(asidePath).isFile()) << "not the pipe";
        } else {
            QFile kept(asidePath);
            ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
            EXPECT_TRUE(kept.readAll() == original) << "set aside, but not as it was";
        }
        EXPECT_EQ(keptNames(), (std::vector<QString>{QStringLiteral("New"), QStringLiteral("Newer")}));
        EXPECT_EQ(keptFile()[0]["fireAt"], "2025-03-15T09:00:00");
    }
}

// The unreadable file stays in its place until the new list replaces it whole: a kill right
// after it has been kept aside, before the new list is written, leaves it as it was, and the
// next start brings back every reminder that read. So does a link in its place, to a file the
// user keeps elsewhere.
TEST_F(ReminderSchedulerTest, AKillRightAfterAnUnreadableFileIsKeptAsideLosesNoReminder)
{
    std::vector<QString> good;
    QByteArray bytes = "[";
    for (int i = 0; i < 3; ++i) {
        good.push_back(QStringLiteral("Good %1").arg(i));
        bytes += QByteArray::fromStdString(reminder(good.back(), wall(3, 15, 9 + i)).toJson().dump()) + ",";
    }
    bytes += R"({"identifier":"x","taskName":"Bad time","fireAt":"soon"}])";
    const QString elsewhere = folder.filePath(QStringLiteral("reminders of mine.json"));

    for (const bool throughALink : {false, true}) {
        SCOPED_TRACE(throughALink ? "a link to a file kept elsewhere" : "a file");
        QDir(QFileInfo(file).absolutePath()).removeRecursively();
        QDir().mkpath(QFileInfo(file).absolutePath());
        if (throughALink) {
            ASSERT_FALSE(writeSmallFile(elsewhere, bytes));
            ASSERT_EQ(::symlink("../reminders of mine.json", QFile::encodeName(file).constData()), 0);
        } else {
            ASSERT_FALSE(writeSmallFile(file, bytes));
        }

        // What the file is at the moment of the kill.
        bool killed = false;
        std::optional<QByteArray> atTheKill;
        PathState placeAtTheKill;
        ReminderFile::setAfterSetAsideForTesting([&] {
            killed = true;
            placeAtTheKill = pathState(file);
            QFile kept(file);
            if (kept.open(QIODevice::ReadOnly)) {
                atTheKill = kept.readAll();
            }
        });
        const auto unhook = qScopeGuard([] { ReminderFile::setAfterSetAsideForTesting({}); });
        {
            auto first = launch();
            first->start();
            ASSERT_EQ(first->pending().size(), good.size());
            first->schedule(reminder(QStringLiteral("New"), wall(3, 15, 12)));
        }
        ASSERT_TRUE(killed) << "the file was not kept aside";
        ASSERT_TRUE(atTheKill.has_value()) << "no reminders file at the moment of the kill";
        EXPECT_TRUE(*atTheKill == bytes) << "the file was not as it was";
        EXPECT_EQ(placeAtTheKill.isLink, throughALink);

        // The program killed at that moment: the next start finds the folder as it was then.
        QFile::remove(file);
        if (throughALink) {
            ASSERT_EQ(::symlink(placeAtTheKill.linkText.constData(), QFile::encodeName(file).constData()), 0);
        } else {
            ASSERT_FALSE(writeSmallFile(file, *atTheKill));
        }
        auto second = launch();
        second->start();
        std::vector<QString> names;
        for (const PendingReminder &kept : second->pending()) {
            names.push_back(kept.taskName);
        }
        EXPECT_EQ(names, good);
    }
}

namespace {

// Starts of the app as a plain user runs it: file modes and owners hold for it (the tests
// run as root, whom none stops). Each start reads `file`, then adds `name` to the list and
// saves it; what it read, then "saved" or "not saved: <reason>": "read: A,B | saved".
std::string startAsAPlainUser(const QString &file, const QString &name)
{
    return runWithoutFileRights(QStringLiteral(DATA_FILE_PROBE), {QStringLiteral("reminders"), file, name})
        .join(QStringLiteral(" | "))
        .toStdString();
}

std::string outcome(const QString &read, const QString &saved)
{
    return (QStringLiteral("read: ") + read + QStringLiteral(" | ") + saved).toStdString();
}

// The names the file has been kept aside under.
QStringList keptAside(const QString &file)
{
    const QFileInfo info(file);
    return info.dir().entryList({info.fileName() + QStringLiteral(".unreadable-*")},
                                QDir::AllEntries | QDir::System | QDir::Hidden);
}

// Another user than the one running the tests, whose files a run of the app under sudo leaves.
constexpr uid_t anotherUser = 65534;

const QByteArray goodEntry = R"({"identifier":"y","taskName":"Good","fireAt":"2025-03-14T09:00:00"})";
const QByteArray damagedList = "[" + goodEntry + R"(,{"identifier":"x","taskName":"Bad time","fireAt":"soon"}])";
const QByteArray wholeList = "[" + goodEntry + "]";

} // namespace

// The reminders file as the user's chmod, or a run of the app under sudo, may leave it. One
// that does not read whole is kept aside once, as it was, and at the first change a file of
// the user's own, readable by the user only, takes its place, whatever the mode or owner of
// the one kept: the change is saved and the next start reads it, and sets nothing aside
// again. A file that reads whole and that the user may not write is left as it is, and the
// change is not saved.
TEST_F(ReminderSchedulerTest, ADamagedFileIsKeptAsideOnceAndReplacedWhateverItsModeOrOwner)
{
    struct Case
    {
        const char *name;
        QByteArray content;
        mode_t mode;
        bool anotherUsers;
        QString read; // the names the first start reads
        bool replaced; // else left as it is
    };
    // Long enough to be written on the file's own thread.
    QByteArray longDamaged = "[";
    QStringList longNames;
    for (std::size_t i = 0; i < ReminderFile::writtenAsideFrom; ++i) {
        longNames << QStringLiteral("Good %1").arg(i);
        longDamaged += QByteArray::fromStdString(reminder(longNames.back(), wall(3, 15, 9)).toJson().dump()) + ",";
    }
    longDamaged += R"({"identifier":"x","taskName":"Bad time","fireAt":"soon"}])";
    const std::vector<Case> cases = {
        {"damaged, as the app writes it", damagedList, 0600, false, QStringLiteral("Good"), true},
        {"damaged, mode 000", damagedList, 0000, false, QString(), true},
        {"damaged, made read-only", damagedList, 0444, false, QStringLiteral("Good"), true},
        {"damaged and long, made read-only", longDamaged, 0444, false, longNames.join(u','), true},
        {"damaged, another user's that only they read (left by a run under sudo)", damagedList, 0600, true, QString(),
         true},
        {"damaged, another user's that everyone reads", damagedList, 0644, true, QStringLiteral("Good"), true},
        {"whole, made read-only", wholeList, 0444, false, QStringLiteral("Good"), false},
        {"whole, another user's", wholeList, 0644, true, QStringLiteral("Good"), false},
    };
    const QString kestrikFolder = QFileInfo(file).absolutePath();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QDir(kestrikFolder).removeRecursively();
        ASSERT_TRUE(QDir().mkpath(kestrikFolder));
        ASSERT_FALSE(writeSmallFile(file, c.content));
        const QByteArray path = QFile::encodeName(file);
        ASSERT_EQ(::chmod(path.constData(), c.mode), 0);
        if (c.anotherUsers && ::chown(path.constData(), anotherUser, anotherUser) != 0) {
            std::cout << c.name << ": not run, only root makes a file of another user\n";
            continue;
        }
        const PathState before = pathState(file);

        const std::string first = startAsAPlainUser(file, QStringLiteral("New"));
        if (!c.replaced) {
            EXPECT_EQ(first, outcome(c.read, QStringLiteral("not saved: Permission denied")));
            EXPECT_TRUE(pathState(file) == before) << "written over";
            EXPECT_EQ(startAsAPlainUser(file, QStringLiteral("Newer")), first);
            EXPECT_TRUE(pathState(file) == before) << "written over";
            EXPECT_TRUE(keptAside(file).isEmpty()) << "a file that reads was kept aside";
            continue;
        }
        EXPECT_EQ(first, outcome(c.read, QStringLiteral("saved")));
        const QStringList aside = keptAside(file);
        EXPECT_EQ(aside.size(), 1) << aside.join(u' ').toStdString();
        if (aside.size() != 1) {
            continue;
        }
        const PathState kept = pathState(kestrikFolder + u'/' + aside.front());
        EXPECT_TRUE(kept.bytes == c.content) << "kept aside, but not as it was";
        EXPECT_EQ(kept.mode, c.mode);
        const PathState written = pathState(file);
        EXPECT_FALSE(written.isLink);
        EXPECT_EQ(written.mode, 0600u) << "not the user's alone";
        EXPECT_EQ(written.owner, ::geteuid());

        const QString saved = c.read.isEmpty() ? QStringLiteral("New") : c.read + QStringLiteral(",New");
        EXPECT_EQ(startAsAPlainUser(file, QStringLiteral("Newer")), outcome(saved, QStringLiteral("saved")));
        EXPECT_EQ(keptAside(file).size(), 1) << "kept aside again";
        EXPECT_EQ(keptList().toStdString(), (saved + QStringLiteral(",Newer")).toStdString());
    }
}

// A link in the reminders file's place, to a file the user keeps elsewhere. One that does not
// lead to a list that reads whole is kept aside as the link it is, naming what it named, and
// at the first change a file of the app's own takes the link's place: what the link names
// is never written, whatever it holds. A link to a list that reads whole is written
// through, and one to nothing gets the list where it points, as always.
TEST_F(ReminderSchedulerTest, ALinkToADamagedFileIsKeptAsideAsTheLinkAndWhatItNamesIsLeftAlone)
{
    struct Case
    {
        const char *name;
        QByteArray linkText;
        std::optional<QByteArray> content; // of what it names
        mode_t mode;
        QString read; // the names the first start reads
        bool keptAside; // else written through
    };
    const QByteArray notes = "../notes.txt";
    const std::vector<Case> cases = {
        {"a link to the user's notes", notes, QByteArray("Buy milk\n"), 0644, QString(), true},
        {"a link to the user's read-only notes", notes, QByteArray("Buy milk\n"), 0444, QString(), true},
        {"a link to a damaged list", notes, damagedList, 0600, QStringLiteral("Good"), true},
        {"a link that leads round to itself", "reminders.json", std::nullopt, 0, QString(), true},
        {"a link to a whole list", notes, wholeList, 0600, QStringLiteral("Good"), false},
        {"a link to nothing", notes, std::nullopt, 0, QString(), false},
    };
    const QString kestrikFolder = QFileInfo(file).absolutePath();
    const QString target = folder.filePath(QStringLiteral("notes.txt"));
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QDir(kestrikFolder).removeRecursively();
        QFile::remove(target);
        ASSERT_TRUE(QDir().mkpath(kestrikFolder));
        if (c.content) {
            ASSERT_FALSE(writeSmallFile(target, *c.content));
            ASSERT_EQ(::chmod(QFile::encodeName(target).constData(), c.mode), 0);
        }
        ASSERT_EQ(::symlink(c.linkText.constData(), QFile::encodeName(file).constData()), 0);
        const PathState before = pathState(target);

        EXPECT_EQ(startAsAPlainUser(file, QStringLiteral("New")), outcome(c.read, QStringLiteral("saved")));
        const QString saved = c.read.isEmpty() ? QStringLiteral("New") : c.read + QStringLiteral(",New");
        const QStringList aside = keptAside(file);
        if (c.keptAside && aside.size() != 1) {
            ADD_FAILURE() << "kept aside " << aside.size() << " times: " << aside.join(u' ').toStdString();
        } else if (c.keptAside) {
            const PathState kept = pathState(kestrikFolder + u'/' + aside.front());
            EXPECT_TRUE(kept.isLink) << "not kept as a link";
            EXPECT_EQ(kept.linkText, c.linkText);
            EXPECT_TRUE(pathState(target) == before) << "what the link names was written";
            const PathState written = pathState(file);
            EXPECT_FALSE(written.isLink);
            EXPECT_EQ(written.mode, 0600u) << "not the user's alone";
        } else {
            EXPECT_TRUE(aside.isEmpty()) << aside.join(u' ').toStdString();
            EXPECT_TRUE(pathState(file).isLink) << "the link was replaced";
            EXPECT_EQ(pathState(target).mode, c.content ? c.mode : 0600u);
        }
        EXPECT_EQ(keptList().toStdString(), saved.toStdString());

        EXPECT_EQ(startAsAPlainUser(file, QStringLiteral("Newer")), outcome(saved, QStringLiteral("saved")));
        EXPECT_EQ(keptAside(file).size(), aside.size()) << "kept aside again";
        if (c.keptAside) {
            EXPECT_TRUE(pathState(target) == before) << "what the link names was written";
        }
    }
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

// A list of reminders that fills the largest file that is read, as the program writes it, is
// read back whole; a change that would make the list longer than that is not written, so the
// next start still reads the list whole rather than nothing, and whoever set it is told.
TEST_F(ReminderSchedulerTest, TheLongestListThatIsWrittenIsReadBackWhole)
{
    // Few reminders of long names fill the file quickly. Each character of a name takes one
    // byte, so the names' lengths make the file exactly as long as is read.
    constexpr int count = 16;
    std::vector<PendingReminder> longest;
    for (int i = 0; i < count; ++i) {
        longest.push_back(PendingReminder::make(QString(), QStringLiteral("https://app.example/t/%1").arg(i),
                                                wall(3, 15, 9).addSecs(60 * i), newYork));
    }
    qint64 left = ReminderScheduler::maximumFileSize - ReminderFile::encode(longest).size();
    for (int i = 0; i < count; ++i) {
        const qint64 length = i + 1 < count ? left / (count - i) : left;
        longest[i].taskName = QString(length, QLatin1Char('x'));
        left -= length;
    }
    const QByteArray bytes = ReminderFile::encode(longest);
    ASSERT_EQ(bytes.size(), ReminderScheduler::maximumFileSize);
    QDir().mkpath(QFileInfo(file).absolutePath());
    ASSERT_FALSE(writeSmallFile(file, bytes));

    auto scheduler = launch();
    scheduler->start();
    EXPECT_TRUE(scheduler->pending() == longest) << "the list was not read back whole";
    QStringList told;
    scheduler->schedule(reminder(QStringLiteral("One more"), wall(3, 15, 8)),
                        [&](const QString &why) { told << why; });
    EXPECT_EQ(scheduler->pending().size(), std::size_t(count + 1));
    EXPECT_EQ(told, QStringList{QStringLiteral("Couldn't save your reminder: Too many reminders are waiting.")});
    QFile kept(file);
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_TRUE(kept.readAll() == bytes) << "a list longer than the next start reads was written";
    EXPECT_TRUE(delivered.empty());
}

// Each reminder is six values of the file: a list of more of them than a reply of the service
// may hold values in all, as the program writes it, is read back whole too.
TEST_F(ReminderSchedulerTest, AListOfMoreValuesThanAReplyMayHoldIsReadBackWhole)
{
    const int count = int(json::maximumValueCount / 6) + 1000;
    std::vector<PendingReminder> sample;
    const auto numbered = [&](int i) {
        PendingReminder r = reminder(QStringLiteral("Task"), wall(3, 15, 9));
        r.identifier = QStringLiteral("kestrikbar-reminder-%1").arg(i, 36, 10, QLatin1Char('0'));
        return r;
    };
    // The entries of a list of `n` reminders, as the program writes them.
    const auto entriesOf = [](const std::vector<PendingReminder> &list) {
        const QByteArray bytes = ReminderFile::encode(list);
        return bytes.mid(2, bytes.size() - 4);
    };
    const QByteArray first = entriesOf({numbered(0)});
    const QByteArray firstIdentifier = numbered(0).identifier.toUtf8();
    QByteArray bytes = "[\n";
    bytes.reserve(qsizetype(count) * (first.size() + 2) + 4);
    for (int i = 0; i < count; ++i) {
        QByteArray entry = first;
        entry.replace(firstIdentifier, numbered(i).identifier.toUtf8());
        bytes += i == 0 ? entry : ",\n" + entry;
    }
    bytes += "\n]";
    ASSERT_TRUE(bytes.startsWith(ReminderFile::encode({numbered(0), numbered(1), numbered(2)}).chopped(2)))
        << "not as the program writes it";
    ASSERT_LE(bytes.size(), ReminderScheduler::maximumFileSize);
    QDir().mkpath(QFileInfo(file).absolutePath());
    ASSERT_FALSE(writeSmallFile(file, bytes));

    auto scheduler = launch();
    scheduler->start();
    const std::vector<PendingReminder> kept = scheduler->pending();
    ASSERT_EQ(kept.size(), std::size_t(count)) << "the list was not read back whole";
    EXPECT_TRUE(kept.front() == numbered(0));
    EXPECT_TRUE(kept.back() == numbered(count - 1));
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
