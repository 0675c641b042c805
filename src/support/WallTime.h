#pragma once

#include <QDate>
#include <QDateTime>
#include <QTime>
#include <QTimeZone>

namespace kestrik {

// Times of day on calendar days, read on the wall clock of a time zone. Results are in UTC.
//
// Daylight-saving changes are resolved the way a person setting a clock expects: a time
// that a change skips gives the first moment after the gap (02:30 on a day that jumps from
// 02:00 to 03:00 gives 03:00, and a whole skipped day gives the start of the next one); a
// time that occurs twice gives its first occurrence. Qt 6.4 has no policy for either (it
// moves a skipped time on by the gap's length and may pick either occurrence), so both are
// worked out here from the zone's transitions.

// The moment at which the wall clock in `zone` shows `time` on `date`.
QDateTime momentOfWallTime(QDate date, QTime time, const QTimeZone &zone);

// `hour`:00:00 on the calendar day `daysFromNow` days after the day of `now` in `zone`
// (calendar days, not multiples of 24 hours). An hour outside 0…23 gives that day at the
// wall time of `now`.
QDateTime momentAtHour(int hour, int daysFromNow, const QDateTime &now, const QTimeZone &zone);

} // namespace kestrik
