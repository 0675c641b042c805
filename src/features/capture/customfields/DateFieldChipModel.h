#pragma once

#include "api/CustomField.h"
#include "features/capture/CustomValue.h"
#include "features/capture/fieldrows/ChipFace.h"
#include "support/PointInTime.h"

#include <QDate>
#include <QDateTime>
#include <QLocale>
#include <QString>
#include <QTimeZone>

#include <map>
#include <optional>

// The chip of a date field: a point in time of which the chip shows and edits the calendar
// day, read in the user's time zone.
namespace kestrik::DateFieldChipModel {

// The moment stored for the field; none without a value or with a value of another case.
std::optional<PointInTime> storedDate(const std::map<QString, CustomValue> &values, const QString &fieldID);

// The calendar day of `moment` in `zone`, in the locale's medium date style ("Jan 5, 2025").
QString dateText(const PointInTime &moment, const QTimeZone &zone, const QLocale &locale);

// The field's name, and the day once one is stored ("Launch: Jan 5, 2025"); never tinted.
ChipFace face(const CustomField &field, const std::optional<PointInTime> &date, const QTimeZone &zone,
              const QLocale &locale);

// What assistive technology reads as the chip's value: the day as on the face, else
// "Not set".
QString accessibilityValue(const std::optional<PointInTime> &date, const QTimeZone &zone, const QLocale &locale);

// The moment stored when the day `picked` is chosen: that day at the wall-clock time of
// `shown` (the stored moment, or the moment the picker showed for none) in `zone`. Only
// the day changes, as on a calendar.
PointInTime pickedMoment(QDate picked, const QDateTime &shown, const QTimeZone &zone);

} // namespace kestrik::DateFieldChipModel
