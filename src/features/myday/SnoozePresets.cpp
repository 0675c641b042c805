#include "features/myday/SnoozePresets.h"

#include "support/WallTime.h"

namespace kestrik::SnoozePresets {

namespace {
constexpr int evening = 18;
constexpr int morning = 9;
} // namespace

QDateTime thisEvening(const QDateTime &from, const QTimeZone &zone)
{
    return momentAtHour(evening, 0, from, zone);
}

QDateTime tomorrowMorning(const QDateTime &from, const QTimeZone &zone)
{
    return momentAtHour(morning, 1, from, zone);
}

QDateTime nextMonday(const QDateTime &from, const QTimeZone &zone)
{
    const QDate day = from.toTimeZone(zone.isValid() ? zone : QTimeZone::utc()).date();
    // Qt counts Monday as day 1 of the week; at most seven steps reach the next one.
    int days = 1;
    while (day.addDays(days).dayOfWeek() != Qt::Monday) {
        ++days;
    }
    return momentAtHour(morning, days, from, zone);
}

} // namespace kestrik::SnoozePresets
