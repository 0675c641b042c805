/*
 * Reads a date field's stored moment, shows it as a calendar day and turns a newly picked day back
 * into a moment. Showing and picking go through the same zone fallback, so the day the user picks
 * is the day the chip then shows. The formatting pattern for each locale is kept in a table shared
 * by all calls.
 */
#include "features/capture/customfields/DateFieldChipModel.h"

#include "features/capture/customfields/CustomFieldEditor.h"
#include "support/RelativeDateText.h"
#include "support/WallTime.h"

#include <QHash>

namespace kestrik::DateFieldChipModel {

namespace {

// An invalid zone counts as UTC, for display and picking alike.
QTimeZone usableZone(const QTimeZone &zone)
{
    return zone.isValid() ? zone : QTimeZone::utc();
}

// Worked out once per locale and kept: every date chip of every redraw shares it.
const QString &sharedMediumDateFormat(const QLocale &locale)
{
    // Shared without a lock, so calls must stay on one thread. The returned reference points into
    // the table and a later insert may move it: use it at once.
    static QHash<QString, QString> formats;
    const QString key = locale.bcp47Name() + QLatin1Char('|') + locale.name();
    auto found = formats.constFind(key);
    if (found == formats.constEnd()) {
        found = formats.insert(key, mediumDateFormat(locale));
    }
    return *found;
}

} // namespace

std::optional<PointInTime> storedDate(const std::map<QString, CustomValue> &values, const QString &fieldID)
{
    const auto *stored = storedCustomValue<CustomValue::Date>(values, fieldID);
    // A date value may exist without a moment in it; that reads as unset too.
    if (stored == nullptr || !stored->secondsSinceReferenceDate) {
        return std::nullopt;
    }
    return PointInTime::fromSecondsSinceReferenceDate(*stored->secondsSinceReferenceDate);
}

QString dateText(const PointInTime &moment, const QTimeZone &zone, const QLocale &locale)
{
    // The zone is applied before the day is taken, as it can change the day: 02:00 UTC on January
    // 5 is still January 4 in New York.
    const QDate day = moment.toDateTime().toTimeZone(usableZone(zone)).date();
    return locale.toString(day, sharedMediumDateFormat(locale));
}

ChipFace face(const CustomField &field, const std::optional<PointInTime> &date, const QTimeZone &zone,
              const QLocale &locale)
{
    const std::optional<QString> shown = date ? std::optional(dateText(*date, zone, locale)) : std::nullopt;
    return ChipFace{QStringLiteral("calendar.circle"), customFieldCaption(field.name, shown), std::nullopt,
                    date.has_value()};
}

QString accessibilityValue(const std::optional<PointInTime> &date, const QTimeZone &zone, const QLocale &locale)
{
    return date ? dateText(*date, zone, locale) : QStringLiteral("Not set");
}

PointInTime pickedMoment(QDate picked, const QDateTime &shown, const QTimeZone &zone)
{
    // The time of day must be read in the zone it is put back into, or it would shift. With 14:30
    // on January 5 shown, picking January 9 gives 14:30 on January 9.
    const QTimeZone wallZone = usableZone(zone);
    const QTime timeOfDay = shown.toTimeZone(wallZone).time();
    return PointInTime::fromDateTime(momentOfWallTime(picked, timeOfDay, wallZone));
}

} // namespace kestrik::DateFieldChipModel
