/*
 * Checks a time value that counts seconds from the start of 2001 in UTC and converts to and from
 * the 1970 epoch. Its whole milliseconds are truncated and held within the 64-bit range.
 */
#include "support/PointInTime.h"

#include <gtest/gtest.h>

using namespace kestrik;

TEST(PointInTime, CountsSecondsFromTheStartOf2001)
{
    const PointInTime reference = PointInTime::fromDateTime(QDateTime(QDate(2001, 1, 1), QTime(0, 0), Qt::UTC));
    EXPECT_EQ(reference.secondsSinceReferenceDate, 0.0);
    // 1970 to 2001 is 11323 days of 86400 seconds, which makes 978307200; the sign is negative
    // because 1970 comes first.
    EXPECT_EQ(PointInTime::fromSecondsSince1970(0).secondsSinceReferenceDate, -978307200.0);
    EXPECT_EQ(PointInTime::fromSecondsSinceReferenceDate(0).toDateTime(),
              QDateTime(QDate(2001, 1, 1), QTime(0, 0), Qt::UTC));
}

TEST(PointInTime, MillisecondsSince1970AreTruncatedTowardZero)
{
    struct Case
    {
        double secondsSince1970;
        std::int64_t milliseconds;
    };
    const Case cases[] = {
        {1.9999, 1999},
        {0.0, 0},
        {-0.0015, -1},     // toward zero, not down
        {-1.9999, -1999},
        {1735689600.123456, 1735689600123},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(PointInTime::fromSecondsSince1970(c.secondsSince1970).millisecondsSince1970(), c.milliseconds)
            << c.secondsSince1970;
    }
}

TEST(PointInTime, ATimeBeyond64BitMillisecondsIsClampedNotUndefined)
{
    // Converting a double to an integer type that cannot hold it is undefined in C++, so the limit
    // must be applied before the cast.
    EXPECT_EQ(PointInTime::fromSecondsSinceReferenceDate(1e300).millisecondsSince1970(),
              std::numeric_limits<std::int64_t>::max());
    EXPECT_EQ(PointInTime::fromSecondsSinceReferenceDate(-1e300).millisecondsSince1970(),
              std::numeric_limits<std::int64_t>::min());
}
