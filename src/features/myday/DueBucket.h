#pragma once

#include "api/KSTaskSummary.h"
#include "support/WallClock.h"

#include <QDateTime>

#include <optional>

namespace kestrik {

// Where a task stands against today, in the order the Tasks tab lists them.
enum class DueBucket { overdue = 0, today = 1, later = 2, undated = 3 };

// The moment a task falls due, in seconds since 1970 with the fraction of a millisecond
// the service may send. None when the due-date text is absent, is not a number read in
// full in the C locale (no white space before it, nothing after it), or is not finite:
// such a task simply has no due date.
std::optional<double> taskDueMoment(const KSTaskSummary &task);

// Today on a wall clock, in the clock's zone: from the start of its calendar day up to the
// start of the next one. Either start is the first moment of its day, also when a clock
// change skips that day's midnight.
struct TodayBounds
{
    QDateTime start;
    // The first moment of tomorrow: no longer today.
    QDateTime tomorrow;

    static TodayBounds of(const WallClock &clock);

    [[nodiscard]] DueBucket bucketOf(const std::optional<double> &dueMoment) const;
    // Due by the end of today, overdue included.
    [[nodiscard]] bool isDue(const std::optional<double> &dueMoment) const;
};

} // namespace kestrik
