#include "features/reminders/PendingReminder.h"

#include "support/Uuid.h"
#include "support/WallTime.h"

#include <QStringList>

namespace kestrik {

namespace {
// Read and written as a date and a time of day apart: as a local date-time, a wall time
// that the machine's own zone skips would not survive the round trip.
const QString dateFormat = QStringLiteral("yyyy-MM-dd");
const QString timeFormat = QStringLiteral("HH:mm:ss");
} // namespace

PendingReminder PendingReminder::make(const QString &taskName, const std::optional<QString> &taskURL,
                                      const QDateTime &fireDate, const QTimeZone &zone)
{
    const qint64 ms = fireDate.toMSecsSinceEpoch();
    const QDateTime second = QDateTime::fromMSecsSinceEpoch(ms - ((ms % 1000) + 1000) % 1000, QTimeZone::utc());
    const QDateTime wall = second.toTimeZone(zone.isValid() ? zone : QTimeZone::utc());
    return PendingReminder{QStringLiteral("kestrikbar-reminder-") + newUuidString(),
                           taskName,
                           taskURL,
                           wall.date(),
                           wall.time(),
                           second};
}

QDateTime PendingReminder::dueMoment(const QTimeZone &zone) const
{
    return moment ? *moment : momentOfWallTime(date, time, zone);
}

PendingReminder PendingReminder::fromJson(const json::Json &j)
{
    PendingReminder reminder;
    reminder.identifier = json::required<QString>(j, "identifier");
    reminder.taskName = json::required<QString>(j, "taskName");
    reminder.taskURL = json::optional<QString>(j, "taskURL");
    const QStringList parts = json::required<QString>(j, "fireAt").split(QLatin1Char('T'));
    if (parts.size() == 2) {
        reminder.date = QDate::fromString(parts.at(0), dateFormat);
        reminder.time = QTime::fromString(parts.at(1), timeFormat);
    }
    if (!reminder.date.isValid() || !reminder.time.isValid()) {
        throw json::DecodingError("fireAt is not a wall time");
    }
    if (const std::optional<QString> utc = json::optional<QString>(j, "fireAtUTC")) {
        const QDateTime moment = QDateTime::fromString(*utc, Qt::ISODate);
        // A moment names its offset; a bare date-time would be read in the machine's zone.
        if (!moment.isValid() || moment.timeSpec() == Qt::LocalTime) {
            throw json::DecodingError("fireAtUTC is not a moment");
        }
        reminder.moment = moment.toUTC();
    }
    return reminder;
}

json::Json PendingReminder::toJson() const
{
    json::Json j = json::Json::object();
    json::put(j, "identifier", identifier);
    json::put(j, "taskName", taskName);
    json::put(j, "taskURL", taskURL);
    json::put(j, "fireAt", date.toString(dateFormat) + QLatin1Char('T') + time.toString(timeFormat));
    if (moment) {
        json::put(j, "fireAtUTC", moment->toUTC().toString(Qt::ISODate));
    }
    return j;
}

} // namespace kestrik
