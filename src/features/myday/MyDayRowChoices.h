#pragma once

#include <QDateTime>
#include <QString>
#include <QTimeZone>

#include <vector>

namespace kestrik {

// One timed choice of a row's menus: its title and the moment it stands for, counted from
// the moment the menu item is chosen.
struct TimedChoice
{
    QString title;
    QDateTime moment;

    bool operator==(const TimedChoice &) const = default;
};

// "Remind me": in 30 minutes, in an hour, in 3 hours, tomorrow at 09:00.
std::vector<TimedChoice> reminderChoices(const QDateTime &now, const QTimeZone &zone);

// "Move due date…": an hour from now, 18:00 today (also when that has passed), tomorrow
// at 09:00, next Monday at 09:00.
std::vector<TimedChoice> dueDateChoices(const QDateTime &now, const QTimeZone &zone);

} // namespace kestrik
