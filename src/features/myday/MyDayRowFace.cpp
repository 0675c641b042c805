/*
 * Gathers what a task row draws into one plain value, so that drawing needs no further lookups.
 * myDayRowFace fills it from the task, its depth and the clock; detailText later joins the
 * optional parts into one line. Parts the task lacks stay unset.
 */
#include "features/myday/MyDayRowFace.h"

#include "features/myday/DueBucket.h"
#include "features/myday/TaskTree.h"
#include "support/HexColor.h"
#include "support/RelativeDateText.h"

#include <QStringList>

#include <cmath>

namespace kestrik {

QString MyDayRowFace::detailText() const
{
    QStringList parts;
    if (listName) {
        parts << *listName;
    }
    if (dueText) {
        // The bullet belongs to the due part, so without a list name the line starts with it.
        parts << QStringLiteral("•") << *dueText;
    }
    return parts.join(QLatin1Char(' '));
}

MyDayRowFace myDayRowFace(const KSTaskSummary &task, int depth, const WallClock &clock, const QLocale &locale)
{
    MyDayRowFace face;
    face.statusColor = task.status ? colorFromKestrikHex(task.status->color) : std::nullopt;
    face.name = task.name;
    face.showsSubtaskMarker = depth >= 1;
    face.leadingInset = taskTreeInset(depth);
    if (task.list && task.list->name) {
        face.listName = *task.list->name;
    }
    if (const std::optional<double> due = taskDueMoment(task)) {
        const QDateTime now = clock.now();
        // Converting seconds back to milliseconds can land just under a whole number, as 1.001 *
        // 1000 may, so the result is rounded, not cut off.
        const QDateTime moment = QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(std::llround(*due * 1000.0)),
                                                                QTimeZone::utc());
        face.dueText = relativeMediumDateText(moment, true, now, clock.zone(), locale);
        // Uses the same `now` as the text, so both agree; a task due at exactly this moment is not
        // yet past due.
        face.isPastDue = *due < static_cast<double>(now.toMSecsSinceEpoch()) / 1000.0;
    }
    return face;
}

} // namespace kestrik
