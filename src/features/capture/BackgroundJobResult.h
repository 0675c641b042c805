#pragma once

#include <QString>
#include <QUuid>

#include <cstdint>
#include <optional>
#include <variant>

namespace kestrik {

// The outcome of a job whose result was meant for a notification that could not be
// posted, or that closed before the user answered it; the popover shows it as a banner.
struct BackgroundJobResult
{
    struct Success
    {
        QString taskName;
        std::optional<QString> taskURL;
        bool operator==(const Success &) const = default;
    };
    struct UploadPartialFailure
    {
        QString taskName;
        std::optional<QString> taskURL;
        int failureCount = 0;
        std::optional<QString> failureMessage;
        QUuid retryJobID;
        bool operator==(const UploadPartialFailure &) const = default;
    };
    struct CreateFailed
    {
        QString taskName;
        QString message;
        QUuid retryJobID;
        bool operator==(const CreateFailed &) const = default;
    };
    struct BulkSuccess
    {
        int createdCount = 0;
        bool operator==(const BulkSuccess &) const = default;
    };
    struct BulkPartial
    {
        int createdCount = 0;
        int failureCount = 0;
        std::optional<QUuid> retryJobID;
        bool operator==(const BulkPartial &) const = default;
    };

    using Outcome = std::variant<Success, UploadPartialFailure, CreateFailed, BulkSuccess, BulkPartial>;

    Outcome outcome;
    // The account the job ran for: the banner shows it only while that account is signed
    // in, so that its Retry sends with that account's token. None for a job run with no
    // stored account.
    std::optional<std::int64_t> accountID = std::nullopt;
    // Why the job went to another list than the one meant for it (its template's list was
    // not found, or couldn't be reached), as the popover says of a result on show.
    std::optional<QString> note = std::nullopt;

    // The stored failed job the banner offers to retry, if any.
    [[nodiscard]] std::optional<QUuid> retryJobID() const
    {
        if (const auto *partial = std::get_if<UploadPartialFailure>(&outcome)) {
            return partial->retryJobID;
        }
        if (const auto *failed = std::get_if<CreateFailed>(&outcome)) {
            return failed->retryJobID;
        }
        if (const auto *bulk = std::get_if<BulkPartial>(&outcome)) {
            return bulk->retryJobID;
        }
        return std::nullopt;
    }

    bool operator==(const BackgroundJobResult &) const = default;
};

} // namespace kestrik
