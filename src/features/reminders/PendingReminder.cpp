#include "features/reminders/PendingReminder.h"

#include "support/Uuid.h"
#include "support/WallTime.h"

#include <QStringList>

#include <array>
#include <optional>

namespace kestrik {

namespace {
// Written as a date and a time of day apart: as a local date-time, a wall time that the
// machine's own zone skips would not survive the round trip.
const QString dateFormat = QStringLiteral("yyyy-MM-dd");
const QString timeFormat = QStringLiteral("HH:mm:ss");

// The three numbers of `text` written as `firstDigits` digits, `separator`, two digits,
// `separator` and two digits; none when it has another form.
std::optional<std::array<int, 3>> numbersOf(QStringView text, qsizetype firstDigits, QChar separator)
{
    if (text.size() != firstDigits + 6) {
        return std::nullopt;
    }
    std::array<int, 3> numbers{};
    qsizetype at = 0;
    for (std::size_t part = 0; part < numbers.size(); ++part) {
        const qsizetype digits = part == 0 ? firstDigits : 2;
        if (part > 0 && text[at++] != separator) {
            return std::nullopt;
        }
        for (qsizetype i = 0; i < digits; ++i, ++at) {
            const char16_t c = text[at].unicode();
            if (c < u'0' || c > u'9') {
                return std::nullopt;
            }
            numbers[part] = numbers[part] * 10 + (c - u'0');
        }
    }
    return numbers;
}

// Read by hand, to the same forms as `dateFormat` and `timeFormat`: Qt's parse by format
// works its way through a local date-time for every text, which was most of the time a
// long list of reminders took to read at launch.
QDate dateOf(QStringView text)
{
    const auto numbers = numbersOf(text, 4, QLatin1Char('-'));
    return numbers ? QDate((*numbers)[0], (*numbers)[1], (*numbers)[2]) : QDate();
}

QTime timeOf(QStringView text)
{
    const auto numbers = numbersOf(text, 2, QLatin1Char(':'));
    return numbers ? QTime((*numbers)[0], (*numbers)[1], (*numbers)[2]) : QTime();
}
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
        reminder.date = dateOf(parts.at(0));
        reminder.time = timeOf(parts.at(1));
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
