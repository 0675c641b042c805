/*
 * Words the progress line from a submission's phase; a phase not tested for reads as creating the
 * named task.
 */
#include "features/popover/SubmitProgressLabel.h"

namespace kestrik {

QString submitProgressLabel(const ForegroundSubmitSession &session)
{
    if (const auto *uploading = session.phase.as<ForegroundSubmitPhase::Uploading>()) {
        // Chaining arg() works because the values are numbers; a text holding "%2" would be
        // changed by the second call.
        return QStringLiteral("Uploading attachment %1 of %2…").arg(uploading->current).arg(uploading->total);
    }
    if (session.phase.is<ForegroundSubmitPhase::FindingList>()) {
        return QStringLiteral("Finding the template's list…");
    }
    if (const auto *bulk = session.phase.as<ForegroundSubmitPhase::BulkCreating>()) {
        return QStringLiteral("Creating task %1 of %2…").arg(bulk->current).arg(bulk->total);
    }
    return QStringLiteral("Creating ") + session.taskName + QStringLiteral("…");
}

} // namespace kestrik
