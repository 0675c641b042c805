#pragma once

#include "api/CreatedTask.h"
#include "features/capture/AttachmentUploadFailure.h"
#include "features/capture/BulkFailure.h"

#include <QString>
#include <QUuid>

#include <functional>
#include <optional>
#include <type_traits>
#include <variant>
#include <vector>

namespace kestrik {

// How far the submission shown in the popover got. The last phase a job reports is the
// result its result view shows.
class ForegroundSubmitPhase
{
public:
    // Files are being sent. `current` is the 1-based file about to go; 0 only in the
    // report that opens an upload to an external store before the task exists.
    struct Uploading
    {
        int current = 0;
        int total = 0;
        bool operator==(const Uploading &) const = default;
    };
    // The task exists. `retryJobID` is present exactly when some files failed.
    struct Done
    {
        CreatedTask task;
        std::vector<AttachmentUploadFailure> failedUploads;
        std::optional<QUuid> retryJobID;
        bool operator==(const Done &) const = default;
    };
    // The task (or every line of a bulk job) could not be created.
    struct Failed
    {
        QString message;
        std::optional<QUuid> retryJobID;
        bool operator==(const Failed &) const = default;
    };
    // A bulk job is creating its tasks; `current` is 0 before the first line.
    struct BulkCreating
    {
        int current = 0;
        int total = 0;
        bool operator==(const BulkCreating &) const = default;
    };
    // A bulk job ended without a whole-job error.
    struct BulkDone
    {
        std::vector<CreatedTask> created;
        std::vector<BulkFailure> failures;
        std::optional<QUuid> retryJobID;
        bool operator==(const BulkDone &) const = default;
    };
    // The creation request of a single task is about to go or awaits its answer.
    struct Creating
    {
        bool operator==(const Creating &) const = default;
    };
    // Nothing is sent yet: the job waits for the list of the draft's template to be found,
    // which it goes to.
    struct FindingList
    {
        bool operator==(const FindingList &) const = default;
    };

    using Case = std::variant<Uploading, Done, Failed, BulkCreating, BulkDone, Creating, FindingList>;

    ForegroundSubmitPhase()
        : m_case(Creating{})
    {
    }
    // Phases are written as their cases: `Uploading{1, 3}` is a phase.
    template<class T>
        requires std::is_constructible_v<Case, T>
    ForegroundSubmitPhase(T value) // NOLINT(google-explicit-constructor)
        : m_case(std::move(value))
    {
    }

    static ForegroundSubmitPhase uploading(int current, int total) { return Uploading{current, total}; }
    static ForegroundSubmitPhase done(CreatedTask task, std::vector<AttachmentUploadFailure> failedUploads,
                                      std::optional<QUuid> retryJobID)
    {
        return Done{std::move(task), std::move(failedUploads), retryJobID};
    }
    static ForegroundSubmitPhase failed(QString message, std::optional<QUuid> retryJobID)
    {
        return Failed{std::move(message), retryJobID};
    }
    static ForegroundSubmitPhase bulkCreating(int current, int total) { return BulkCreating{current, total}; }
    static ForegroundSubmitPhase bulkDone(std::vector<CreatedTask> created, std::vector<BulkFailure> failures,
                                          std::optional<QUuid> retryJobID)
    {
        return BulkDone{std::move(created), std::move(failures), retryJobID};
    }
    static ForegroundSubmitPhase creating() { return Creating{}; }
    static ForegroundSubmitPhase findingList() { return FindingList{}; }

    [[nodiscard]] const Case &value() const noexcept { return m_case; }
    template<class T>
    [[nodiscard]] const T *as() const noexcept
    {
        return std::get_if<T>(&m_case);
    }
    template<class T>
    [[nodiscard]] bool is() const noexcept
    {
        return std::holds_alternative<T>(m_case);
    }

    bool operator==(const ForegroundSubmitPhase &) const = default;

private:
    Case m_case;
};

// Receives a job's phases on the main thread. An empty function means nobody watches the
// job (retries from the banner and from notifications).
using PhaseCallback = std::function<void(const ForegroundSubmitPhase &)>;

} // namespace kestrik
