#pragma once

#include <QDateTime>
#include <QTimeZone>

#include <functional>

namespace kestrik {

// The clock a person reads: the current moment and the time zone their calendar days and
// hours are counted in. Views that show or set times of day take one, so that tests can
// fix the hour and the zone; the application uses system().
struct WallClock
{
    std::function<QDateTime()> now;
    // A zone of the clock's own (tests); without one, the system's zone.
    QTimeZone fixedZone;

    // The zone to count days and hours in, read at each question: the user may move to
    // another zone while the program runs (the TZ variable, else /etc/localtime).
    [[nodiscard]] QTimeZone zone() const { return fixedZone.isValid() ? fixedZone : QTimeZone::systemTimeZone(); }

    // The system's clock and the user's time zone.
    static WallClock system()
    {
        return WallClock{[] { return QDateTime::currentDateTimeUtc(); }, QTimeZone()};
    }
};

} // namespace kestrik
