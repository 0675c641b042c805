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
// Its time is the moment it was asked for, to the second, kept in UTC ("fireAtUTC"), and
// also as the wall-clock date and time of day that moment showed where it was asked for
// ("fireAt"). A reminder kept without its moment (by an earlier version) is due when the
// clock of the user's current time zone reaches its wall time, as a calendar alarm is.
struct PendingReminder
{
    // "kestrikbar-reminder-" and a new UUID.
    QString identifier;
    QString taskName;
    std::optional<QString> taskURL;
    QDate date;
    QTime time;
    // The moment, in UTC; absent in a reminder kept by an earlier version.
    std::optional<QDateTime> moment = std::nullopt;

    // A reminder of `taskName` at `fireDate`, to the second, whose wall time is read in
    // `zone`.
    static PendingReminder make(const QString &taskName, const std::optional<QString> &taskURL,
                                const QDateTime &fireDate, const QTimeZone &zone);

    // Its moment; without one, the moment its wall time comes in `zone` (a time a clock
    // change skips comes when the gap ends).
    [[nodiscard]] QDateTime dueMoment(const QTimeZone &zone) const;

    static PendingReminder fromJson(const json::Json &j);
    [[nodiscard]] json::Json toJson() const;

    bool operator==(const PendingReminder &) const = default;
};

} // namespace kestrik
