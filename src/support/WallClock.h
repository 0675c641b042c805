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
    QTimeZone zone;

    // The system's clock and the user's time zone (the TZ variable, else /etc/localtime).
    static WallClock system()
    {
        return WallClock{[] { return QDateTime::currentDateTimeUtc(); }, QTimeZone::systemTimeZone()};
    }
};

} // namespace kestrik
