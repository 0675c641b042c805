// Reminders waiting for their time on a wall clock the test sets, kept in a file across
// restarts; and one reminder on the real clock and timer.

#include "features/reminders/ReminderScheduler.h"
#include "testsupport/RunTask.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <functional>

#include <sys/stat.h>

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

    // A scheduler as at one launch of the program.
    std::unique_ptr<ReminderScheduler> launch()
    {
        return std::make_unique<ReminderScheduler>(file, WallClock{[this] { return now; }, newYork},
                                                   [this](const PendingReminder &reminder) {
                                                       delivered.emplace_back(reminder.taskName, now);
                                                   });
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

// What does not read holds nothing to remind of and is replaced at the next change. A
// named pipe in the file's place is never waited on (the start would hang), and a file
// too large or nested too deeply is refused before it can take memory in proportion.
TEST_F(ReminderSchedulerTest, AnUnreadableFileHoldsNothingAndIsReplaced)
{
    const auto written = [](QByteArray content) {
        return [content](const QString &path) {
            QFile broken(path);
            return broken.open(QIODevice::WriteOnly | QIODevice::Truncate) && broken.write(content) == content.size();
        };
    };
    struct Case
    {
        const char *name;
        std::function<bool(const QString &)> make;
        bool keepsGoodEntry = false;
    };
    const std::vector<Case> cases = {
        {"not JSON", written("not json")},
        {"not a list", written(R"({"a":1})")},
        {"one entry that does not read",
         written(R"([{"identifier":"x","taskName":"Bad time","fireAt":"soon"},
                     {"identifier":"y","taskName":"Good","fireAt":"2025-03-14T09:00:00"}])"),
         true},
        {"nested too deeply",
         written(R"([{"identifier":"y","taskName":"Good","fireAt":"2025-03-14T09:00:00","more":)"
                 + QByteArray(1000, '[') + QByteArray(1000, ']') + "}]")},
        {"larger than any list of reminders",
         written(R"([{"identifier":"y","taskName":"Good","fireAt":"2025-03-14T09:00:00"})"
                 + QByteArray(ReminderScheduler::maximumFileSize, ' ') + "]")},
        {"a named pipe", [](const QString &path) { return ::mkfifo(QFile::encodeName(path).constData(), 0600) == 0; }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        delivered.clear();
        QFile::remove(file);
        QDir().mkpath(QFileInfo(file).absolutePath());
        ASSERT_TRUE(c.make(file));

        now = wall(3, 14, 10);
        auto scheduler = launch();
        scheduler->start();
        scheduler->schedule(reminder(QStringLiteral("New"), wall(3, 15, 9)));
        EXPECT_EQ(deliveredNames(), c.keepsGoodEntry ? std::vector<QString>{QStringLiteral("Good")} : std::vector<QString>{});

        QFile kept(file);
        ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
        const auto list = nlohmann::json::parse(kept.readAll().toStdString());
        ASSERT_EQ(list.size(), 1u);
        EXPECT_EQ(list[0]["taskName"], "New");
        EXPECT_EQ(list[0]["fireAt"], "2025-03-15T09:00:00");
    }
}

TEST(ReminderSchedulerRealClock, FiresWhenTheSystemClockReachesItsSecond)
{
    QTemporaryDir folder;
    std::optional<QDateTime> deliveredAt;
    ReminderScheduler scheduler(folder.filePath(QStringLiteral("reminders.json")), WallClock::system(),
                                [&](const PendingReminder &) { deliveredAt = QDateTime::currentDateTimeUtc(); });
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
