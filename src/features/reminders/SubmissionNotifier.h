#pragma once

#include "features/capture/BulkFailure.h"
#include "support/PointInTime.h"

#include <QString>
#include <QUuid>

#include <functional>
#include <optional>
#include <vector>

namespace kestrik {

// What the submission engine needs of the local notifications: the results of jobs that
// ended away from the popover, and task reminders (NotificationScheduler). Every call
// returns at once; a notification is posted asynchronously once permission is known.
class SubmissionNotifier
{
public:
    // Called with true once the desktop has taken the notification, with false when
    // notifications are not allowed, the desktop refused it, or it has not taken it within
    // a short wait (the notification may still show later). A notification that offers a
    // retry is reported once more, with false, when it closes without the user's answer: it
    // expired, the desktop closed it, or the desktop's service left while it showed. May run
    // on any thread.
    using DeliveryCallback = std::function<void(bool delivered)>;

    virtual ~SubmissionNotifier() = default;

    // Each result may carry a `note`, a line of its own under what it says: why the job
    // went to another list than the one meant for it ("The template's list “…” wasn't
    // found."), as its result in the popover says.

    // A task was created; `attachmentFailures` files did not arrive. A Retry action is
    // offered when failures are reported and `retryJobID` is given.
    virtual void notifyTaskCreated(const QString &taskName, const std::optional<QString> &taskURL,
                                   int attachmentFailures, const std::optional<QString> &attachmentFailureMessage,
                                   const std::optional<QUuid> &retryJobID, const std::optional<QString> &note,
                                   DeliveryCallback onDelivered) = 0;

    // A task could not be created; offers Retry when `retryJobID` is given.
    virtual void notifyTaskCreateFailed(const QString &taskName, const QString &error,
                                        const std::optional<QUuid> &retryJobID,
                                        const std::optional<QString> &note, DeliveryCallback onDelivered) = 0;

    // A bulk job created `createdCount` tasks; offers Retry when failures are given.
    virtual void notifyBulkComplete(int createdCount, const std::vector<BulkFailure> &failures,
                                    const std::optional<QUuid> &retryJobID, const std::optional<QString> &note,
                                    DeliveryCallback onDelivered) = 0;

    // A bulk job created nothing; offers Retry when `retryJobID` is given.
    virtual void notifyBulkCreateFailed(const QString &error, const std::optional<QUuid> &retryJobID,
                                        const std::optional<QString> &note, DeliveryCallback onDelivered) = 0;

    // The app quit before the service answered the creation of `taskName` ("3 tasks" for a
    // bulk job): the task may have been created, or not. Offers nothing.
    virtual void notifyCreationUnanswered(const QString &taskName, bool bulk, const std::optional<QString> &note,
                                          DeliveryCallback onDelivered) = 0;

    // A one-shot "Task reminder" at `fireDate` with the task name as its body.
    virtual void scheduleReminder(const QString &taskName, const std::optional<QString> &taskURL,
                                  PointInTime fireDate) = 0;
};

} // namespace kestrik
