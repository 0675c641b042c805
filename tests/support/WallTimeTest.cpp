#include "support/WallTime.h"

#include <gtest/gtest.h>

using namespace kestrik;

namespace {

QTimeZone zone(const char *id)
{
    return QTimeZone(QByteArray(id));
}

QDateTime utc(const char *iso)
{
    QDateTime moment = QDateTime::fromString(QString::fromLatin1(iso), Qt::ISODate);
    moment.setTimeZone(QTimeZone::utc());
    return moment;
}

QString iso(const QDateTime &moment)
{
    return moment.toUTC().toString(Qt::ISODate);
}

class WallTime : public ::testing::Test
{
protected:
    void SetUp() override
    {
        for (const char *id : {"America/New_York", "Europe/London", "Australia/Lord_Howe", "Pacific/Apia",
                               "America/Santiago"}) {
            if (!zone(id).isValid()) {
                GTEST_SKIP() << "the time zone database lacks " << id;
            }
        }
    }
};

} // namespace

TEST_F(WallTime, WallTimesAcrossGapsAndFolds)
{
    struct Case
    {
        const char *name;
        const char *zone;
        QDate date;
        QTime time;
        const char *expected; // UTC
    };
    const std::vector<Case> cases{
        {"an ordinary winter time", "America/New_York", QDate(2024, 1, 15), QTime(17, 0), "2024-01-15T22:00:00Z"},
        {"an ordinary summer time", "America/New_York", QDate(2024, 7, 1), QTime(9, 0), "2024-07-01T13:00:00Z"},
        // 02:00 jumps to 03:00: the skipped hour gives 03:00, the first time after it.
        {"in the spring gap", "America/New_York", QDate(2024, 3, 10), QTime(2, 0), "2024-03-10T07:00:00Z"},
        {"inside the spring gap", "America/New_York", QDate(2024, 3, 10), QTime(2, 30), "2024-03-10T07:00:00Z"},
        {"right after the gap", "America/New_York", QDate(2024, 3, 10), QTime(3, 0), "2024-03-10T07:00:00Z"},
        {"right before the gap", "America/New_York", QDate(2024, 3, 10), QTime(1, 59), "2024-03-10T06:59:00Z"},
        // 02:00 falls back to 01:00: 01:00 to 01:59 happen twice; the first is in summer time.
        {"in the autumn fold", "America/New_York", QDate(2024, 11, 3), QTime(1, 0), "2024-11-03T05:00:00Z"},
        {"late in the fold", "America/New_York", QDate(2024, 11, 3), QTime(1, 30), "2024-11-03T05:30:00Z"},
        {"after the fold", "America/New_York", QDate(2024, 11, 3), QTime(2, 0), "2024-11-03T07:00:00Z"},
        {"a fold east of UTC", "Europe/London", QDate(2024, 10, 27), QTime(1, 0), "2024-10-27T00:00:00Z"},
        {"a gap east of UTC", "Europe/London", QDate(2024, 3, 31), QTime(1, 0), "2024-03-31T01:00:00Z"},
        // A half-hour change: 02:00 jumps to 02:30, so 02:00 gives 02:30, not 03:00.
        {"a half-hour gap", "Australia/Lord_Howe", QDate(2024, 10, 6), QTime(2, 0), "2024-10-05T15:30:00Z"},
        {"a half-hour fold", "Australia/Lord_Howe", QDate(2024, 4, 7), QTime(1, 45), "2024-04-06T14:45:00Z"},
        // Midnight itself skipped: the day starts at 01:00.
        {"a gap at midnight", "America/Santiago", QDate(2024, 9, 8), QTime(0, 0), "2024-09-08T04:00:00Z"},
        // The whole of 30 December 2011 was skipped: the next time that exists is the start of
        // the 31st.
        {"a skipped day", "Pacific/Apia", QDate(2011, 12, 30), QTime(17, 0), "2011-12-30T10:00:00Z"},
        {"UTC", "UTC", QDate(2024, 3, 10), QTime(2, 30), "2024-03-10T02:30:00Z"},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(iso(momentOfWallTime(c.date, c.time, zone(c.zone))), QString::fromLatin1(c.expected)) << c.name;
    }
}

TEST_F(WallTime, HoursOnCalendarDaysFromNow)
{
    struct Case
    {
        const char *name;
        const char *zone;
        const char *now; // UTC
        int hour;
        int daysFromNow;
        const char *expected; // UTC
    };
    const std::vector<Case> cases{
        {"today at five", "America/New_York", "2024-01-15T14:00:00Z", 17, 0, "2024-01-15T22:00:00Z"},
        // Late in the evening, today at five lies in the past; nothing moves it on.
        {"today at five, after five", "America/New_York", "2024-01-16T03:30:00Z", 17, 0, "2024-01-15T22:00:00Z"},
        {"tomorrow at nine", "America/New_York", "2024-01-15T14:00:00Z", 9, 1, "2024-01-16T14:00:00Z"},
        // In UTC it is already the 16th; on the wall clock it is still the 15th.
        {"tomorrow from late evening", "America/New_York", "2024-01-16T03:30:00Z", 9, 1, "2024-01-16T14:00:00Z"},
        // A calendar day across the spring change is 23 hours long, not 24.
        {"across the spring change", "America/New_York", "2024-03-09T17:00:00Z", 12, 1, "2024-03-10T16:00:00Z"},
        {"an hour in the gap", "America/New_York", "2024-03-09T17:00:00Z", 2, 1, "2024-03-10T07:00:00Z"},
        {"an hour in the fold", "America/New_York", "2024-11-02T17:00:00Z", 1, 1, "2024-11-03T05:00:00Z"},
        {"a half-hour gap", "Australia/Lord_Howe", "2024-10-05T01:00:00Z", 2, 1, "2024-10-05T15:30:00Z"},
        {"a skipped day", "Pacific/Apia", "2011-12-29T12:00:00Z", 9, 1, "2011-12-30T10:00:00Z"},
        {"days back", "Europe/London", "2024-06-10T08:00:00Z", 9, -3, "2024-06-07T08:00:00Z"},
        // An hour that no day has: the wall time of now on that day.
        {"no such hour", "Europe/London", "2024-06-10T08:15:00Z", 24, 1, "2024-06-11T08:15:00Z"},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(iso(momentAtHour(c.hour, c.daysFromNow, utc(c.now), zone(c.zone))), QString::fromLatin1(c.expected))
            << c.name;
    }
}

TEST_F(WallTime, AZoneThatDidNotLoadCountsAsUtc)
{
    EXPECT_EQ(iso(momentOfWallTime(QDate(2024, 3, 10), QTime(2, 30), QTimeZone())), QStringLiteral("2024-03-10T02:30:00Z"));
    EXPECT_EQ(iso(momentAtHour(17, 1, utc("2024-03-10T23:30:00Z"), QTimeZone())), QStringLiteral("2024-03-11T17:00:00Z"));
}
