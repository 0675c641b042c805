#pragma once

#include "features/capture/BulkSubmitJobPayload.h"
#include "features/capture/StagedAttachment.h"
#include "features/capture/SubmitJobPayload.h"

#include <QString>

#include <cstdint>
#include <optional>
#include <variant>
#include <vector>

namespace kestrik {

// A submission that failed and is kept in memory for retry, with the account it was
// submitted for: a retry always runs under that account, whichever one is active then.
struct FailedSubmitJob
{
    // The task could not be created: the whole frozen job, with its file copies.
    struct CreateTask
    {
        SubmitJobPayload payload;
        bool operator==(const CreateTask &) const = default;
    };
    // The task exists but some of its files failed: only those files' copies.
    struct UploadAttachments
    {
        QString taskID;
        QString taskName;
        std::optional<QString> taskURL;
        std::vector<StagedAttachment> attachments; // in failure order
        bool operator==(const UploadAttachments &) const = default;
    };
    // A bulk job created nothing (the whole payload) or lost some lines (those lines only).
    struct BulkCreate
    {
        BulkSubmitJobPayload payload;
        bool operator==(const BulkCreate &) const = default;
    };

    using Case = std::variant<CreateTask, UploadAttachments, BulkCreate>;

    Case job;
    // The account whose token the job ran with; none for a job run with the client's
    // own token source (no account was active).
    std::optional<std::int64_t> accountID;

    // The private file copies the job holds.
    [[nodiscard]] std::vector<StagedAttachment> attachments() const
    {
        if (const auto *create = std::get_if<CreateTask>(&job)) {
            return create->payload.attachments;
        }
        if (const auto *upload = std::get_if<UploadAttachments>(&job)) {
            return upload->attachments;
        }
        return {};
    }

    bool operator==(const FailedSubmitJob &) const = default;
};

} // namespace kestrik
