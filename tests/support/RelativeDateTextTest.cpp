/*
 * Checks the date texts shown to a user: the medium date pattern and short time pattern derived
 * from a locale, and the sentence that joins them or replaces a near date with a word. The pattern
 * tests compare against fixed locales. The sentence tests pass in the current time, zone and
 * locale, so their results do not depend on the clock or settings of the machine.
 */
#include "support/RelativeDateText.h"

#include <gtest/gtest.h>

using namespace kestrik;

namespace {

// The text must be given in UTC: setTimeZone keeps the clock reading and changes only the zone, so
// a text with another offset would end up as a different moment.
QDateTime utc(const char *iso)
{
    QDateTime moment = QDateTime::fromString(QString::fromLatin1(iso), Qt::ISODate);
    moment.setTimeZone(QTimeZone::utc());
    return moment;
}

} // namespace

TEST(RelativeDateText, MediumDateIsTheLongOneWithoutWeekdayAndWithShortMonth)
{
    struct Case
    {
        QLocale locale;
        QString format;
        // The pattern applied to 5 January 2025. In German the dot after "Jan" belongs to the
        // locale's month name and not to the pattern, so the two fields check different things.
        QString jan5;
    };
    // Removing the weekday must take its separator along, or the American pattern would begin with
    // a comma. The quoted 'de' in Spanish is literal text and has to keep its quotes, since a bare
    // "d" would be read as the day.
    const std::vector<Case> cases{
        {QLocale(QLocale::English, QLocale::UnitedStates), QStringLiteral("MMM d, yyyy"), QStringLiteral("Jan 5, 2025")},
        {QLocale::c(), QStringLiteral("d MMM yyyy"), QStringLiteral("5 Jan 2025")},
        {QLocale(QLocale::German, QLocale::Germany), QStringLiteral("d. MMM yyyy"), QString::fromUtf8("5. Jan. 2025")},
        {QLocale(QLocale::Spanish, QLocale::Spain), QStringLiteral("d 'de' MMM 'de' yyyy"),
         QString::fromUtf8("5 de ene de 2025")},
        // The weekday closes the Japanese pattern, and the day's "日" is no separator.
        {QLocale(QLocale::Japanese, QLocale::Japan), QString::fromUtf8("yyyy年M月d日"), QString::fromUtf8("2025年1月5日")},
    };
    for (const Case &c : cases) {
        const QString format = mediumDateFormat(c.locale);
        // The message shows the locale's long pattern, the source of the medium one, so a change
        // in the locale data can be told from a fault in the derivation.
        EXPECT_EQ(format, c.format) << c.locale.name().toStdString() << " long: "
                                    << c.locale.dateFormat(QLocale::LongFormat).toStdString();
        EXPECT_EQ(c.locale.toString(QDate(2025, 1, 5), format), c.jan5) << c.locale.name().toStdString();
    }
}

TEST(RelativeDateText, ShortTimeHasHoursAndMinutesOnly)
{
    struct Case
    {
        QLocale locale;
        QString format;
    };
    const std::vector<Case> cases{
        {QLocale(QLocale::English, QLocale::UnitedStates), QStringLiteral("h:mm AP")},
        // Qt's short pattern of the C locale carries the seconds.
        {QLocale::c(), QStringLiteral("HH:mm")},
        {QLocale(QLocale::German, QLocale::Germany), QStringLiteral("HH:mm")},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(shortTimeFormat(c.locale), c.format)
            << c.locale.name().toStdString() << " short: " << c.locale.timeFormat(QLocale::ShortFormat).toStdString();
    }
    // The 30 seconds of the moment must not show up in the sentence, even with the C locale.
    EXPECT_EQ(relativeMediumDateText(QDateTime(QDate(2025, 1, 5), QTime(17, 0, 30), QTimeZone::utc()), true,
                                     QDateTime(QDate(2025, 1, 5), QTime(9, 0), QTimeZone::utc()), QTimeZone::utc(),
                                     QLocale::c()),
              QStringLiteral("Today at 17:00"));
}

TEST(RelativeDateText, NearbyDaysReadAsWordsOthersAsTheMediumDate)
{
    // The expected texts rest on New York's offset, so without its zone data the test is skipped
    // and not failed.
    const QTimeZone newYork(QByteArray("America/New_York"));
    if (!newYork.isValid()) {
        GTEST_SKIP() << "the time zone database lacks America/New_York";
    }
    const QLocale english(QLocale::English, QLocale::UnitedStates);
    // Sunday 5 January 2025, 10:00 in New York.
    const QDateTime now = utc("2025-01-05T15:00:00Z");
    // Both moment and now are UTC instants; the zone is applied when the text is made.
    struct Case
    {
        const char *name;
        const char *moment;
        bool includeTime;
        QString expected;
    };
    // New York is five hours behind UTC in January: 22:00 UTC reads as 5:00 PM, and 03:30 UTC on
    // the 6th as 10:30 PM on the 5th. Words reach one day either way; two days off already gives
    // the date.
    const std::vector<Case> cases{
        {"today with its time", "2025-01-05T22:00:00Z", true, QStringLiteral("Today at 5:00 PM")},
        {"today without time", "2025-01-05T22:00:00Z", false, QStringLiteral("Today")},
        {"tomorrow", "2025-01-06T14:00:00Z", true, QStringLiteral("Tomorrow at 9:00 AM")},
        {"yesterday", "2025-01-04T14:00:00Z", false, QStringLiteral("Yesterday")},
        {"two days on", "2025-01-07T14:00:00Z", true, QStringLiteral("Jan 7, 2025 at 9:00 AM")},
        {"two days back", "2025-01-03T14:00:00Z", false, QStringLiteral("Jan 3, 2025")},
        {"next year", "2026-01-05T14:00:00Z", false, QStringLiteral("Jan 5, 2026")},
        // Already the 6th in UTC, still the 5th in New York.
        {"late this evening", "2025-01-06T03:30:00Z", true, QStringLiteral("Today at 10:30 PM")},
        // Early in the morning of the 5th in UTC, still the 4th in New York.
        {"last night", "2025-01-05T02:00:00Z", true, QStringLiteral("Yesterday at 9:00 PM")},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(relativeMediumDateText(utc(c.moment), c.includeTime, now, newYork, english), c.expected) << c.name;
    }
    // Days are counted on the zone's calendar: 14:00 UTC is this morning in New York, but
    // last night in Tokyo, where it is already past midnight.
    const QTimeZone tokyo(QByteArray("Asia/Tokyo"));
    EXPECT_EQ(relativeMediumDateText(utc("2025-01-05T14:00:00Z"), false, now, newYork, english), QStringLiteral("Today"));
    // Tokyo is nine hours ahead, so now is 00:00 on the 6th and the moment 23:00 on the 5th. One
    // hour apart is enough for "Yesterday", because days are compared and not elapsed time.
    EXPECT_EQ(relativeMediumDateText(utc("2025-01-05T14:00:00Z"), false, now, tokyo, english),
              QStringLiteral("Yesterday"));
}
