#pragma once

#include <QDateTime>
#include <QTimeZone>

namespace kestrik::SnoozePresets {

// The calendar choices for moving a due date or setting a reminder, counted from `from` on
// the wall clock of `zone`. A time of day that a clock change skips gives the first moment
// after the gap; one that occurs twice gives the first occurrence.

// 18:00 on the calendar day of `from`, also when `from` is already later than that.
QDateTime thisEvening(const QDateTime &from, const QTimeZone &zone);

// 09:00 on the next calendar day.
QDateTime tomorrowMorning(const QDateTime &from, const QTimeZone &zone);

// 09:00 on the first Monday after the day of `from`: from a Monday, the Monday a week later.
QDateTime nextMonday(const QDateTime &from, const QTimeZone &zone);

} // namespace kestrik::SnoozePresets
