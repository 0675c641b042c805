#pragma once

#include <QString>

namespace kestrik {

// What the tray item shows beside its icon and in its tool tip.
struct StatusItemBadge
{
    QString title;   // " " + the number, or empty
    QString toolTip;

    [[nodiscard]] bool showsNumber() const { return !title.isEmpty(); }

    // Jobs still running in the background win over the due count; the due count shows
    // only when the badge option is on and something is due.
    static StatusItemBadge compute(int backgroundJobs, bool showDueCountBadge, int dueCount);

    static QString defaultToolTip();

    bool operator==(const StatusItemBadge &) const = default;
};

} // namespace kestrik
