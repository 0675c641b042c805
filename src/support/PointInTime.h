#pragma once

#include <QDateTime>

#include <cmath>
#include <compare>
#include <cstdint>
#include <limits>

namespace kestrik {

// An exact point in time, kept as seconds since 2001-01-01 00:00:00 UTC in a double: the
// form the settings file stores dates in. QDateTime keeps only whole milliseconds, which
// would change a stored time below the millisecond and the milliseconds sent for it.
struct PointInTime
{
    // Seconds between 1970-01-01 and 2001-01-01, both 00:00:00 UTC.
    static constexpr double referenceDateSince1970 = 978'307'200.0;

    double secondsSinceReferenceDate = 0;

    static PointInTime fromSecondsSinceReferenceDate(double seconds) { return PointInTime{seconds}; }
    static PointInTime fromSecondsSince1970(double seconds) { return PointInTime{seconds - referenceDateSince1970}; }
    static PointInTime fromDateTime(const QDateTime &dateTime)
    {
        return fromSecondsSince1970(static_cast<double>(dateTime.toMSecsSinceEpoch()) / 1000.0);
    }
    static PointInTime now() { return fromDateTime(QDateTime::currentDateTimeUtc()); }

    [[nodiscard]] double secondsSince1970() const { return secondsSinceReferenceDate + referenceDateSince1970; }

    // Milliseconds since 1970: the seconds times 1000, truncated toward zero, as the
    // service takes dates. A time beyond what 64 bits can count is clamped.
    [[nodiscard]] std::int64_t millisecondsSince1970() const
    {
        const double ms = std::trunc(secondsSince1970() * 1000.0);
        if (std::isnan(ms)) {
            return 0;
        }
        if (ms <= -9.2e18) {
            return std::numeric_limits<std::int64_t>::min();
        }
        if (ms >= 9.2e18) {
            return std::numeric_limits<std::int64_t>::max();
        }
        return static_cast<std::int64_t>(ms);
    }

    // The nearest whole millisecond, in UTC.
    [[nodiscard]] QDateTime toDateTime() const
    {
        return QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(std::llround(secondsSince1970() * 1000.0)), Qt::UTC);
    }

    [[nodiscard]] PointInTime addingSeconds(double seconds) const
    {
        return PointInTime{secondsSinceReferenceDate + seconds};
    }

    auto operator<=>(const PointInTime &) const = default;
};

} // namespace kestrik
