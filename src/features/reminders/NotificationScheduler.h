#pragma once

#include "api/Sleeper.h"
#include "features/reminders/ReminderScheduler.h"
#include "features/reminders/SubmissionNotifier.h"
#include "platform/NotificationCenter.h"
#include "support/WallClock.h"

#include <QCoroTask>
#include <QObject>
#include <QString>
#include <QUrl>
#include <QUuid>

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace kestrik {

// The one place the program talks to the desktop's notifications: the results of
// submissions that ended away from the popover, task reminders, and what the user does
// with them (copy the task's link, open it, retry a failed job).
//
// Every notification is posted only once the desktop's notification service answers;
// without one, a result reports "not delivered" (its caller shows it elsewhere) and a
// reminder waits for one. A result is reported delivered only once the service has taken it:
// one it refuses, or has not taken within resultDeliveryWait (a service that holds its
// name but is stopped or too busy to answer), reports "not delivered" as well, so that it
// is shown elsewhere too; the service may still show it when it gets to it. Every request
// gets an identifier of its own, so none replaces another. Reminders wait in a
// ReminderScheduler until their time, and past it until the desktop's service has taken
// them: one that falls due while no service answers, or that the service refuses, is
// offered again after a while, and at once when a service appears. A result that offers a
// retry and whose notification closes without the user's answer reports "not delivered"
// once more, so that its retry is offered elsewhere.
//
// Responses are matched to this program's own notifications by the notification service
// layer; copy, open and retry run on the main thread after the response has been taken.
// Main thread only; the calls of SubmissionNotifier return at once.
class NotificationScheduler : public QObject, public SubmissionNotifier
{
    Q_OBJECT

public:
    // The identifiers of the actions, and of the kinds of notification that carry them.
    static inline const QString copyLinkAction = QStringLiteral("COPY_LINK");
    static inline const QString openTaskAction = QStringLiteral("OPEN_TASK");
    static inline const QString retryAction = QStringLiteral("RETRY");
    static inline const QString taskCreatedCategory = QStringLiteral("TASK_CREATED");
    static inline const QString taskUploadFailedCategory = QStringLiteral("TASK_UPLOAD_FAILED");
    static inline const QString taskFailedCategory = QStringLiteral("TASK_FAILED");
    static inline const QString bulkFailedCategory = QStringLiteral("BULK_FAILED");
    // The keys of what a notification carries back.
    static inline const QString taskURLKey = QStringLiteral("taskURL");
    static inline const QString retryJobIDKey = QStringLiteral("retryJobID");

    struct Dependencies
    {
        // The desktop's notification service; without one nothing is ever shown.
        std::shared_ptr<platform::NotificationCenter> center;
        // Where pending reminders are kept; defaultRemindersFile() when empty.
        QString remindersFile;
        // "Now" and the time zone of reminders; the system's when it has none.
        WallClock clock;
        // Puts a task's address on the clipboard as plain text.
        std::function<void(const QString &)> copyText;
        // Opens an http or https address in the browser.
        std::function<bool(const QUrl &)> openURL;
        // What a result's wait for the service to take it runs on; the system's timers
        // when null.
        std::shared_ptr<Sleeper> sleeper;
        // One line for the session's log, where the results told while the app quits go
        // too; writeToSessionLog when empty.
        std::function<void(const QString &)> log;
    };

    // How long a result waits for the desktop's service to take its notification before
    // it reports "not delivered". Reminders wait as long as the service needs.
    static constexpr std::chrono::milliseconds resultDeliveryWait{10'000};

    explicit NotificationScheduler(Dependencies dependencies, QObject *parent = nullptr);

    // "reminders.json" in the data folder.
    [[nodiscard]] static QString defaultRemindersFile();
    ~NotificationScheduler() override;

    // Declares the kinds of notification and their buttons; until then notifications show
    // none. Called once at launch.
    void registerCategories();
    // Reads the pending reminders and shows at once those that fell due while the program
    // was not running. Called once at launch.
    void startReminders();
    // Makes sure the desktop's notification service is up (a desktop may start it on
    // demand) before a job sent to the background or a reminder needs it; the answer is
    // not awaited, and becomes serviceAvailable().
    void requestNotificationPermissionIfNeeded();
    // Whether the desktop's notification service answered when last asked; none before
    // the first answer.
    [[nodiscard]] std::optional<bool> serviceAvailable() const { return m_serviceAvailable; }
    // Why a reminder is not offered while the service is known to be absent: a reminder
    // without one would be dropped in silence.
    static inline const QString noServiceReminderText =
        QStringLiteral("Reminders need a desktop notification service.");

    // What the Retry button of a failed job's notification runs, with the job's retry id.
    void setRetryHandler(std::function<void(const QUuid &)> handler);
    // Tells that a notification's Retry found nothing to run (`text` says why).
    void notifyRetryUnavailable(const QString &text);

    // --- SubmissionNotifier ---
    void notifyTaskCreated(const QString &taskName, const std::optional<QString> &taskURL, int attachmentFailures,
                           const std::optional<QString> &attachmentFailureMessage,
                           const std::optional<QUuid> &retryJobID, const std::optional<QString> &note,
                           DeliveryCallback onDelivered) override;
    void notifyTaskCreateFailed(const QString &taskName, const QString &error, const std::optional<QUuid> &retryJobID,
                                const std::optional<QString> &note, DeliveryCallback onDelivered) override;
    void notifyBulkComplete(int createdCount, const std::vector<BulkFailure> &failures,
                            const std::optional<QUuid> &retryJobID, const std::optional<QString> &note,
                            DeliveryCallback onDelivered) override;
    void notifyBulkCreateFailed(const QString &error, const std::optional<QUuid> &retryJobID,
                                const std::optional<QString> &note,
                                DeliveryCallback onDelivered) override;
    void notifyCreationUnanswered(const QString &taskName, bool bulk, const std::optional<QString> &note,
                                  DeliveryCallback onDelivered) override;
    // Safe to call from any thread: the reminder is taken on the scheduler's thread.
    void scheduleReminder(const QString &taskName, const std::optional<QString> &taskURL,
                          PointInTime fireDate) override;
    // As above, for the user who sets it: should it not be saved, `unsaved` is told why on
    // the scheduler's thread ("Couldn't save your reminder: Read-only file system.").
    void scheduleReminder(const QString &taskName, const std::optional<QString> &taskURL, PointInTime fireDate,
                          ReminderScheduler::Unsaved unsaved);

    [[nodiscard]] ReminderScheduler &reminders() { return m_reminders; }
    [[nodiscard]] const std::shared_ptr<platform::NotificationCenter> &center() const { return m_deps.center; }

    // What the user did with one of the program's notifications.
    void handleResponse(const platform::NotificationResponse &response);

    // How long a quit waits for the desktop to answer for the notifications it shows again
    // without their buttons; a service that is stopped or busy shows them when it gets to it.
    static constexpr std::chrono::milliseconds withdrawWait{2'000};

    // The app quits. No notification offers anything to press from now on (the ended app
    // could run none of it): those on show are shown again without their buttons, and a
    // result told from now on comes without them, written to the session's log as well, where
    // it is heard without a notification service. The reminders' list is written now, as is
    // every change to it from now on, and no more reminders are handed over.
    void beginQuit();
    // Whether notifications on show are still being shown again without their buttons, for
    // withdrawWait at most.
    [[nodiscard]] bool isWithdrawingActions() const { return m_withdrawingActions; }
    // Completes once !isWithdrawingActions().
    QCoro::Task<void> actionsWithdrawn();
    // Whether a reminder set is still on its way to the reminders' file, or a list being
    // written there.
    [[nodiscard]] bool isSavingReminders() const;
    // Completes once nothing is on its way to the reminders' file.
    QCoro::Task<void> remindersSaved();

Q_SIGNALS:
    void serviceAvailableChanged();
    // isSavingReminders() became false.
    void remindersSavedChanged();
    // isWithdrawingActions() became false.
    void actionsWithdrawnChanged();

private:
    struct Content
    {
        QString title;
        QString body;
        std::optional<QString> category;
        std::map<QString, QString> userInfo;
    };

    QCoro::Task<bool> permission();
    QCoro::Task<void> post(Content content, DeliveryCallback onDelivered);
    QCoro::Task<void> keepReminder(PendingReminder reminder, ReminderScheduler::Unsaved unsaved);
    // Whether the desktop took it.
    QCoro::Task<bool> deliverImmediately(Content content, QString identifier);
    QCoro::Task<bool> deliverReminder(PendingReminder reminder);
    QCoro::Task<void> withdrawActions();
    void endWithdrawing();

    void copyTaskURL(const std::map<QString, QString> &userInfo) const;
    void openTaskURL(const std::map<QString, QString> &userInfo) const;
    void retry(const std::map<QString, QString> &userInfo) const;

    Dependencies m_deps;
    ReminderScheduler m_reminders;
    // The buttons of each kind of notification, once registered.
    std::map<QString, std::vector<platform::NotificationAction>> m_categories;
    std::function<void(const QUuid &)> m_retry;
    std::optional<bool> m_serviceAvailable;
    bool m_quitting = false;
    bool m_withdrawingActions = false;
    // Reminders set and not yet handed to the reminders' list (the desktop's permission is
    // asked first).
    int m_remindersBeingKept = 0;
    // The delivery callbacks of the shown results that offer a retry, by request
    // identifier, until their notification closes.
    std::map<QString, DeliveryCallback> m_awaitingAnswer;
};

} // namespace kestrik
