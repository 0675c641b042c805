/*
 * Stands in for a notifier by keeping in memory what it is asked to show. Each notify method
 * copies its arguments into a Notification, leaves the other fields at their defaults and hands it
 * to record(), which stores it and then answers or keeps the callback. Reminders go to a list of
 * their own and have no callback. A test sets the public switches before the calls and reads the
 * lists afterwards; nothing is locked, so calls must not overlap between threads.
 */
#pragma once

#include "features/reminders/SubmissionNotifier.h"

#include <QString>
#include <QUuid>

#include <optional>
#include <stdexcept>
#include <vector>

namespace kestrik::test {

// Records every notification and reminder and answers each delivery callback at once
// with `allowed` (or keeps the callbacks for the test to answer when `holdDelivery`).
// With `failReminders`, scheduling a reminder throws, as a desktop without a scheduler might.
class RecordingSubmissionNotifier final : public SubmissionNotifier
{
public:
    enum class Kind { TaskCreated, TaskCreateFailed, BulkComplete, BulkCreateFailed, CreationUnanswered };

    struct Notification
    {
        Kind kind = Kind::TaskCreated;
        QString taskName; // TaskCreated, TaskCreateFailed, CreationUnanswered
        // Filled for TaskCreated alone.
        std::optional<QString> taskURL;
        int failureCount = 0; // attachment failures, or bulk failures
        std::optional<QString> message; // failure summary, or the error
        // Stays unset for CreationUnanswered, whose call carries no job.
        std::optional<QUuid> retryJobID;
        int createdCount = 0;
        std::vector<BulkFailure> bulkFailures;
        bool bulk = false; // CreationUnanswered
        std::optional<QString> note;
        // Noted here because the callback itself is moved on or run.
        bool hadCallback = false;
    };

    struct Reminder
    {
        QString taskName;
        std::optional<QString> taskURL;
        PointInTime fireDate;
    };

    // The answer for callbacks run at once; held ones get the argument of deliverHeld() instead.
    bool allowed = true;
    bool holdDelivery = false;
    bool failReminders = false;
    std::vector<Notification> notifications;
    std::vector<Reminder> reminders;
    // Calls without a callback add nothing here, so positions need not match those in
    // `notifications`.
    std::vector<DeliveryCallback> heldCallbacks;

    void notifyTaskCreated(const QString &taskName, const std::optional<QString> &taskURL, int attachmentFailures,
                           const std::optional<QString> &attachmentFailureMessage,
                           const std::optional<QUuid> &retryJobID, const std::optional<QString> &note,
                           DeliveryCallback onDelivered) override
    {
        Notification n;
        n.kind = Kind::TaskCreated;
        n.note = note;
        n.taskName = taskName;
        n.taskURL = taskURL;
        n.failureCount = attachmentFailures;
        n.message = attachmentFailureMessage;
        n.retryJobID = retryJobID;
        record(std::move(n), std::move(onDelivered));
    }

    void notifyTaskCreateFailed(const QString &taskName, const QString &error, const std::optional<QUuid> &retryJobID,
                                const std::optional<QString> &note, DeliveryCallback onDelivered) override
    {
        Notification n;
        n.kind = Kind::TaskCreateFailed;
        n.note = note;
        n.taskName = taskName;
        n.message = error;
        n.retryJobID = retryJobID;
        record(std::move(n), std::move(onDelivered));
    }

    void notifyBulkComplete(int createdCount, const std::vector<BulkFailure> &failures,
                            const std::optional<QUuid> &retryJobID, const std::optional<QString> &note,
                            DeliveryCallback onDelivered) override
    {
        Notification n;
        n.kind = Kind::BulkComplete;
        n.note = note;
        n.createdCount = createdCount;
        // Taken from the list, so three failures give 3; `message` stays unset for this kind.
        n.failureCount = static_cast<int>(failures.size());
        n.bulkFailures = failures;
        n.retryJobID = retryJobID;
        record(std::move(n), std::move(onDelivered));
    }

    void notifyBulkCreateFailed(const QString &error, const std::optional<QUuid> &retryJobID,
                                const std::optional<QString> &note,
                                DeliveryCallback onDelivered) override
    {
        Notification n;
        n.kind = Kind::BulkCreateFailed;
        n.note = note;
        n.message = error;
        n.retryJobID = retryJobID;
        record(std::move(n), std::move(onDelivered));
    }

    void notifyCreationUnanswered(const QString &taskName, bool bulk, const std::optional<QString> &note,
                                  DeliveryCallback onDelivered) override
    {
        Notification n;
        n.kind = Kind::CreationUnanswered;
        n.taskName = taskName;
        n.bulk = bulk;
        n.note = note;
        record(std::move(n), std::move(onDelivered));
    }

    void scheduleReminder(const QString &taskName, const std::optional<QString> &taskURL, PointInTime fireDate) override
    {
        // Throws before storing, so a refused reminder leaves no entry in `reminders`.
        if (failReminders) {
            throw std::runtime_error("Reminders are not available.");
        }
        reminders.push_back(Reminder{taskName, taskURL, fireDate});
    }

    // Answers the held callbacks in order.
    void deliverHeld(bool delivered)
    {
        // The list is moved out before a callback runs: one that leads to another held
        // notification then appends to the emptied member, not to the vector being walked, and the
        // new callback waits for the next deliverHeld().
        auto callbacks = std::move(heldCallbacks);
        heldCallbacks.clear();
        for (auto &callback : callbacks) {
            callback(delivered);
        }
    }

private:
    void record(Notification n, DeliveryCallback onDelivered)
    {
        // Has to be read before the callback is moved from below.
        n.hadCallback = static_cast<bool>(onDelivered);
        // Stored before the callback is answered, so a callback that looks at `notifications`
        // finds its own entry there, and one that notifies again adds after it.
        notifications.push_back(std::move(n));
        if (!onDelivered) {
            return;
        }
        if (holdDelivery) {
            heldCallbacks.push_back(std::move(onDelivered));
        } else {
            onDelivered(allowed);
        }
    }
};

} // namespace kestrik::test
