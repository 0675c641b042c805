/*
 * Supplies the texts and moments behind the due-date chip and its popover. The current time, zone
 * and locale come in as arguments, so equal inputs give equal results. title builds the caption
 * first, and face only wraps the finished text.
 */
#include "features/capture/fieldrows/DueDateChipModel.h"

#include "support/RelativeDateText.h"
#include "support/WallTime.h"

namespace kestrik::DueDateChipModel {

QString title(const std::optional<PointInTime> &dueDate, bool includeDueTime, bool reminderEnabled,
              const QDateTime &now, const QTimeZone &zone, const QLocale &locale)
{
    if (!dueDate) {
        return QStringLiteral("Due date");
    }
    QString text = relativeMediumDateText(dueDate->toDateTime(), includeDueTime, now, zone, locale);
    // Both flags are needed: a reminder left switched on adds no clock once the time of day is
    // turned off. The date itself was checked above.
    if (reminderEnabled && includeDueTime) {
        text += QStringLiteral(" \u23F0");
    }
    return text;
}

ChipFace face(const QString &title, bool hasDueDate)
{
    return ChipFace{QStringLiteral("calendar"), title, std::nullopt, hasDueDate};
}

bool canRemind(bool hasDueDate, bool includeDueTime)
{
    return hasDueDate && includeDueTime;
}

const std::vector<LeadTime> &reminderLeadTimes()
{
    // Built once on first use and then shared, so the returned reference stays valid while the
    // program runs. Each number yields its own text: 15 becomes "15 min before".
    static const std::vector<LeadTime> table = [] {
        std::vector<LeadTime> times{{0, QStringLiteral("At due time")}};
        for (const std::int64_t minutes : {5, 10, 15, 30, 60}) {
            times.push_back({minutes, QString::number(minutes) + QStringLiteral(" min before")});
        }
        return times;
    }();
    return table;
}

QDateTime todayAtFive(const QDateTime &now, const QTimeZone &zone)
{
    return momentAtHour(17, 0, now, zone);
}

QDateTime tomorrowAtNine(const QDateTime &now, const QTimeZone &zone)
{
    // The second argument counts days ahead: 1 here, 0 for today.
    return momentAtHour(9, 1, now, zone);
}

} // namespace kestrik::DueDateChipModel
