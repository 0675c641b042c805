/*
 * Sorts due moments into buckets around the current day. taskDueMoment turns the service's
 * millisecond text into seconds, TodayBounds::of fixes the two edges of today from the clock, and
 * bucketOf and isDue compare the one with the other. Bounds describe the day on which they were
 * made, so they have to be made again after midnight.
 */
#include "features/myday/DueBucket.h"

#include "support/LocaleFreeNumber.h"
#include "support/WallTime.h"

#include <cmath>

namespace kestrik {

namespace {
double secondsSince1970(const QDateTime &moment)
{
    return static_cast<double>(moment.toMSecsSinceEpoch()) / 1000.0;
}
} // namespace

std::optional<double> taskDueMoment(const KSTaskSummary &task)
{
    if (!task.dueDate) {
        return std::nullopt;
    }
    const std::optional<double> milliseconds = parseLocaleFreeDouble(*task.dueDate);
    // "nan" and "inf" read as numbers, but no task falls due at them, and a NaN would
    // break the order of the list.
    if (!milliseconds || !std::isfinite(*milliseconds)) {
        return std::nullopt;
    }
    return *milliseconds / 1000.0;
}

TodayBounds TodayBounds::of(const WallClock &clock)
{
    const QDateTime now = clock.now();
    const QTimeZone zone = clock.zone();
    // The calendar day depends on the zone: 23:30 UTC is already tomorrow in Berlin. An invalid
    // zone falls back to UTC for this step.
    const QDate day = now.toTimeZone(zone.isValid() ? zone : QTimeZone::utc()).date();
    TodayBounds bounds;
    bounds.start = momentOfWallTime(day, QTime(0, 0), zone);
    bounds.tomorrow = momentOfWallTime(day.addDays(1), QTime(0, 0), zone);
    // With both edges at the current moment today is empty: earlier tasks count as overdue, all
    // other dated ones as later.
    if (!bounds.start.isValid() || !bounds.tomorrow.isValid()) {
        bounds.start = now;
        bounds.tomorrow = now;
    }
    return bounds;
}

DueBucket TodayBounds::bucketOf(const std::optional<double> &dueMoment) const
{
    if (!dueMoment) {
        return DueBucket::undated;
    }
    if (*dueMoment < secondsSince1970(start)) {
        return DueBucket::overdue;
    }
    // The upper edge is exclusive, so a task due exactly at tomorrow's first moment is later.
    if (*dueMoment < secondsSince1970(tomorrow)) {
        return DueBucket::today;
    }
    return DueBucket::later;
}

bool TodayBounds::isDue(const std::optional<double> &dueMoment) const
{
    return dueMoment && *dueMoment < secondsSince1970(tomorrow);
}

} // namespace kestrik
