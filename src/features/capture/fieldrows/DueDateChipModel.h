#pragma once

#include "features/capture/fieldrows/ChipFace.h"
#include "support/PointInTime.h"

#include <QDateTime>
#include <QLocale>
#include <QString>
#include <QTimeZone>

#include <cstdint>
#include <optional>
#include <vector>

// The due-date chip and its popover: a due date with or without a time of day, and the
// wish for a reminder some minutes before the due time.
namespace kestrik::DueDateChipModel {

// "Due date" without a date; otherwise the date as read at a glance ("Tomorrow at 9:00 AM",
// "Jan 5, 2025"), its time only when the time counts, and " ⏰" when a reminder would be
// made for it: the reminder is on and the time counts.
QString title(const std::optional<PointInTime> &dueDate, bool includeDueTime, bool reminderEnabled,
              const QDateTime &now, const QTimeZone &zone, const QLocale &locale);

// Active while a due date is set.
ChipFace face(const QString &title, bool hasDueDate);

// A reminder needs a due date with a time of day: the "Remind me" switch is disabled
// otherwise (keeping its value).
bool canRemind(bool hasDueDate, bool includeDueTime);

// The lead times offered for the reminder, in minutes, with their texts: "At due time",
// "5 min before", … "60 min before".
struct LeadTime
{
    std::int64_t minutes;
    QString text;
};
const std::vector<LeadTime> &reminderLeadTimes();

// The quick choices of the popover and the date its picker shows while none is set: today
// at 17:00 and tomorrow at 09:00 on the wall clock of `zone`.
QDateTime todayAtFive(const QDateTime &now, const QTimeZone &zone);
QDateTime tomorrowAtNine(const QDateTime &now, const QTimeZone &zone);

} // namespace kestrik::DueDateChipModel
