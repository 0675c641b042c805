#pragma once

#include <QDateTime>
#include <QLocale>
#include <QString>
#include <QTimeZone>

namespace kestrik {

// A moment as a person reads it at a glance: "Yesterday", "Today" or "Tomorrow" for those
// calendar days, any other day as the locale's medium date ("Jan 5, 2025"), followed by the
// locale's short time when `includeTime` ("Today at 5:00 PM"). Days are counted in `zone`
// from the day of `now`.
QString relativeMediumDateText(const QDateTime &moment, bool includeTime, const QDateTime &now,
                               const QTimeZone &zone, const QLocale &locale);

// The locale's medium date pattern in QLocale's notation. Qt 6.4 knows only a long and a
// short one: the medium one is the long one without the weekday and with the abbreviated
// month name ("dddd, MMMM d, yyyy" → "MMM d, yyyy").
QString mediumDateFormat(const QLocale &locale);

// The locale's short time pattern with hours and minutes only: some locales' short
// pattern in Qt carries the seconds too ("HH:mm:ss" in the C locale → "HH:mm").
QString shortTimeFormat(const QLocale &locale);

} // namespace kestrik
