#pragma once

#include "features/capture/StagedAttachment.h"

#include <QString>
#include <QUuid>

#include <vector>

namespace kestrik {

// One file that could not be uploaded. Keeps the staged file so that a retry can send it
// again.
struct AttachmentUploadFailure
{
    QUuid id; // new for every failure
    StagedAttachment attachment;
    QString message; // the user-facing reason

    // One failure per file, in order, all for the same reason.
    static std::vector<AttachmentUploadFailure> forEach(const std::vector<StagedAttachment> &attachments,
                                                        const QString &message)
    {
        std::vector<AttachmentUploadFailure> failures;
        failures.reserve(attachments.size());
        for (const auto &attachment : attachments) {
            failures.push_back(AttachmentUploadFailure{QUuid::createUuid(), attachment, message});
        }
        return failures;
    }

    bool operator==(const AttachmentUploadFailure &) const = default;
};

} // namespace kestrik
