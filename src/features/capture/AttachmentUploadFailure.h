#pragma once

#include "features/capture/StagedAttachment.h"

#include <QString>
#include <QUuid>

namespace kestrik {

// One file that could not be uploaded. Keeps the staged file so that a retry can send it
// again.
struct AttachmentUploadFailure
{
    QUuid id; // new for every failure
    StagedAttachment attachment;
    QString message; // the user-facing reason

    bool operator==(const AttachmentUploadFailure &) const = default;
};

} // namespace kestrik
