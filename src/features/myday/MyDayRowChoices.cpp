/*
 * Lists the timed choices of a row's menus, with every moment computed from the `now` passed in.
 * Choices counted in hours or minutes add elapsed seconds, while the named ones come from
 * SnoozePresets, which also gets the zone. The menus thus share one definition of tomorrow
 * morning.
 */
#include "features/myday/MyDayRowChoices.h"

#include "features/myday/SnoozePresets.h"

namespace kestrik {

std::vector<TimedChoice> reminderChoices(const QDateTime &now, const QTimeZone &zone)
{
    return {
        {QStringLiteral("In 30 minutes"), now.addSecs(1800)},
        {QStringLiteral("In 1 hour"), now.addSecs(3600)},
        {QStringLiteral("In 3 hours"), now.addSecs(10800)},
        {QStringLiteral("Tomorrow morning"), SnoozePresets::tomorrowMorning(now, zone)},
    };
}

std::vector<TimedChoice> dueDateChoices(const QDateTime &now, const QTimeZone &zone)
{
    return {
        {QStringLiteral("+1 hour"), now.addSecs(3600)},
        {QStringLiteral("This evening"), SnoozePresets::thisEvening(now, zone)},
        {QStringLiteral("Tomorrow 9 AM"), SnoozePresets::tomorrowMorning(now, zone)},
        {QStringLiteral("Next Monday"), SnoozePresets::nextMonday(now, zone)},
    };
}

} // namespace kestrik
