#pragma once

#include "features/capture/ForegroundSubmitPhase.h"

#include <QString>
#include <QUuid>

namespace kestrik {

// The submission the popover shows while the user watches it.
struct ForegroundSubmitSession
{
    QUuid jobID; // the id the job was given to the queue with
    QString taskName; // the task's name, or "<n> tasks" for a bulk job
    ForegroundSubmitPhase phase; // the latest phase, replaced as a whole

    bool operator==(const ForegroundSubmitSession &) const = default;
};

} // namespace kestrik
