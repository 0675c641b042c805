#pragma once

#include "api/CreateTaskRequest.h"
#include "features/capture/StagedAttachment.h"
#include "support/PointInTime.h"

#include <QString>

#include <optional>
#include <vector>

namespace kestrik {

// One task frozen for submission. The attachments are the job's own private copies: the
// user may edit, clear or reuse the draft while the job runs, and the queue deletes the
// copies when the job no longer needs them.
struct SubmitJobPayload
{
    QString listID;
    QString taskName; // trimmed; the same text as request.name
    CreateTaskRequest request;
    std::vector<StagedAttachment> attachments;
    std::optional<PointInTime> reminderFireDate;
    // What its result tells besides, on a line of its own: why it went to another list than
    // its template's ("The template's list “…” wasn't found."). None for most jobs.
    std::optional<QString> note;

    bool operator==(const SubmitJobPayload &) const = default;
};

} // namespace kestrik
