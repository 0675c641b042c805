#pragma once

#include "api/KSTaskSummary.h"
#include "support/WallClock.h"

#include <QColor>
#include <QLocale>
#include <QString>

#include <optional>

namespace kestrik {

// What one row of the Tasks tab shows of its task, worked out once per drawing.
struct MyDayRowFace
{
    // The status dot's colour (and the status menu's symbol); none draws the secondary
    // colour: no status, no colour, or a colour text that is not six hexadecimal digits.
    std::optional<QColor> statusColor;
    QString name;
    // Subtasks (depth 1 and more) show an arrow before the name.
    bool showsSubtaskMarker = false;
    // Where the content starts, and the separator under it: 14 plus 18 per level.
    int leadingInset = 0;
    // The detail line: the list's name, then "•" and the due moment, each only when known.
    std::optional<QString> listName;
    std::optional<QString> dueText;
    // The due moment has passed: the due text is drawn in red.
    bool isPastDue = false;

    [[nodiscard]] QString detailText() const;

    bool operator==(const MyDayRowFace &) const = default;
};

// The face of `task` at `depth`, its due moment told relative to the clock's day ("Today at
// 5:00 PM", "Jan 5, 2025 at 9:00 AM") in `locale`.
MyDayRowFace myDayRowFace(const KSTaskSummary &task, int depth, const WallClock &clock, const QLocale &locale);

} // namespace kestrik
