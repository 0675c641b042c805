/*
 * Chooses the tray item's number and tool tip by returning at the first case that applies.
 */
#include "app/StatusItemBadge.h"

namespace kestrik {

QString StatusItemBadge::defaultToolTip()
{
    return QStringLiteral("KestrikBar — new Kestrik task");
}

StatusItemBadge StatusItemBadge::compute(int backgroundJobs, bool showDueCountBadge, int dueCount)
{
    // With 3 jobs and 5 due, the title is " 3" and the due count goes unshown.
    if (backgroundJobs > 0) {
        const QString toolTip = backgroundJobs == 1
            ? QStringLiteral("1 background task in progress")
            : QString::number(backgroundJobs) + QStringLiteral(" background tasks in progress");
        return {QStringLiteral(" ") + QString::number(backgroundJobs), toolTip};
    }
    if (showDueCountBadge && dueCount >= 1) {
        return {QStringLiteral(" ") + QString::number(dueCount), defaultToolTip()};
    }
    // A zero or negative due count also ends here, making showsNumber() false.
    return {QString(), defaultToolTip()};
}

} // namespace kestrik
