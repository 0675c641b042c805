#pragma once

#include "api/JsonCoding.h"

#include <QDate>
#include <QDateTime>
#include <QString>
#include <QTime>
#include <QTimeZone>

#include <optional>

namespace kestrik {

// A task reminder waiting for its time, as kept in the reminders file between runs.
//
// Its time is a wall-clock date and time of day to the second, with no zone: it is due
// when the clock of the user's current time zone reaches it, as a calendar alarm is.
struct PendingReminder
{
    // "kestrikbar-reminder-" and a new UUID.
    QString identifier;
    QString taskName;
    std::optional<QString> taskURL;
    QDate date;
    QTime time;

    // A reminder of `taskName` at the wall time `fireDate` shows in `zone`, to the second.
    static PendingReminder make(const QString &taskName, const std::optional<QString> &taskURL,
                                const QDateTime &fireDate, const QTimeZone &zone);

    // The moment its wall time comes in `zone` (a time a clock change skips comes when the
    // gap ends).
    [[nodiscard]] QDateTime dueMoment(const QTimeZone &zone) const;

    static PendingReminder fromJson(const json::Json &j);
    [[nodiscard]] json::Json toJson() const;

    bool operator==(const PendingReminder &) const = default;
};

} // namespace kestrik
