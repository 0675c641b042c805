#include "support/WallTime.h"

#include <optional>
#include <vector>

namespace kestrik {

namespace {

// No zone is further than 14 hours from UTC; a day and a half either side of a wall time
// holds every moment that can show it.
constexpr qint64 searchWindowMs = 36LL * 60 * 60 * 1000;

QDateTime utcFromMs(qint64 ms)
{
    return QDateTime::fromMSecsSinceEpoch(ms, QTimeZone::utc());
}

// A zone that did not load counts as UTC rather than giving invalid moments.
QTimeZone usable(const QTimeZone &zone)
{
    return zone.isValid() ? zone : QTimeZone::utc();
}

qint64 offsetMsAt(const QTimeZone &zone, qint64 utcMs)
{
    return static_cast<qint64>(zone.offsetFromUtc(utcFromMs(utcMs))) * 1000;
}

} // namespace

QDateTime momentOfWallTime(QDate date, QTime time, const QTimeZone &givenZone)
{
    const QTimeZone zone = usable(givenZone);
    // The wall time counted as if it were UTC: a moment shows it when the moment plus the
    // offset then in force equals this.
    const qint64 wallMs = QDateTime(date, time, QTimeZone::utc()).toMSecsSinceEpoch();
    const auto transitions = zone.transitions(utcFromMs(wallMs - searchWindowMs), utcFromMs(wallMs + searchWindowMs));

    std::vector<qint64> offsets{offsetMsAt(zone, wallMs - searchWindowMs)};
    for (const QTimeZone::OffsetData &transition : transitions) {
        offsets.push_back(static_cast<qint64>(transition.offsetFromUtc) * 1000);
    }
    std::optional<qint64> earliest;
    for (const qint64 offset : offsets) {
        const qint64 candidate = wallMs - offset;
        if (offsetMsAt(zone, candidate) == offset && (!earliest || candidate < *earliest)) {
            earliest = candidate;
        }
    }
    if (earliest) {
        return utcFromMs(*earliest);
    }
    // No moment shows it: a clock change skipped it. The change itself is the first moment
    // after the gap.
    for (const QTimeZone::OffsetData &transition : transitions) {
        const qint64 atMs = transition.atUtc.toMSecsSinceEpoch();
        const qint64 before = offsetMsAt(zone, atMs - 1);
        const qint64 after = static_cast<qint64>(transition.offsetFromUtc) * 1000;
        if (atMs + before <= wallMs && wallMs < atMs + after) {
            return utcFromMs(atMs);
        }
    }
    return utcFromMs(wallMs - offsetMsAt(zone, wallMs));
}

QDateTime momentAtHour(int hour, int daysFromNow, const QDateTime &now, const QTimeZone &zone)
{
    const QDateTime wallNow = now.toTimeZone(usable(zone));
    const QDate day = wallNow.date().addDays(daysFromNow);
    const QTime time(hour, 0, 0);
    return momentOfWallTime(day, time.isValid() ? time : wallNow.time(), zone);
}

} // namespace kestrik
