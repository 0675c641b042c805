#pragma once

#include "api/KestrikClient.h"
#include "api/Sleeper.h"
#include "features/capture/AttachmentUploadQueue.h"
#include "features/capture/BackgroundJobResult.h"
#include "features/capture/BulkSubmitJobPayload.h"
#include "features/capture/BulkSubmitJobResult.h"
#include "features/capture/FailedSubmitJob.h"
#include "features/capture/ForegroundSubmitPhase.h"
#include "features/capture/JobSleeper.h"
#include "features/capture/SubmitJobPayload.h"
#include "features/capture/SubmitJobResult.h"
#include "features/storage/StorageProviderRegistry.h"
#include "features/reminders/SubmissionNotifier.h"
#include "support/PointInTime.h"
#include "support/settings/AppSettings.h"

#include <QCoroTask>
#include <QHash>
#include <QObject>
#include <QSet>
#include <QUuid>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <variant>

namespace kestrik {

class JobAccountAuth;

// Runs every submission: single tasks, bulk jobs and retries. Despite the name it runs
// foreground jobs too; each starts at once as its own main-thread coroutine and jobs run
// side by side, only their uploads to the service wait their turn in the upload queue.
//
// When a job ends its result goes to the job's phase callback, or to a notification when
// the job was sent to the background or the run was started with `forceNotify`; whenever
// that notification is not delivered (or not taken in time by a desktop that does not
// answer), the result goes to the popover's banner too, so every result reaches the user.
// So does a failure whose notification closes before the user answered it: the banner is
// then the one place left that offers its retry.
// Failed jobs are kept in memory under a new retry id per failure; a retry takes its entry
// out.
//
// Once the service has created a task, nothing that happens afterwards (its reminder, its
// files, a report callback that throws) turns the job into a failed creation: a retry of
// it never creates the task a second time.
//
// A job belongs to the account active when it was submitted: it runs with a client made
// from that account's token, and so does any retry of it, whichever account is active by
// then. Main thread only.
class BackgroundSubmitQueue : public QObject
{
    Q_OBJECT
    Q_PROPERTY(int pendingCount READ pendingCount NOTIFY pendingCountChanged)
    Q_PROPERTY(int backgroundedCount READ backgroundedCount NOTIFY backgroundedJobIDsChanged)

public:
    // What the queue reaches outside itself.
    struct Dependencies
    {
        // The current settings record (store, active account).
        std::function<AppSettings()> settings;
        // Shows a result whose notification was not delivered in the popover's banner.
        std::function<void(BackgroundJobResult)> showBackgroundJobResult;
        // Redraws the status item's badge; may be empty.
        std::function<void()> updateBadge;
        std::shared_ptr<SubmissionNotifier> notifier;
        // The external store of a run (the registry, bound to its services); when empty,
        // every file goes to the service.
        StorageProviderFactory makeStorageProvider;
        // The stored authorization value of an account; none once it is signed out or
        // removed. Used when a retry runs for an account that is not the active one.
        std::function<std::optional<QString>(std::int64_t accountID)> storedAuthorization;
        std::function<PointInTime()> now = PointInTime::now;
        // The sleeper of the jobs' clients (rate-limit and upload waits); the given
        // client's own when null.
        std::shared_ptr<Sleeper> sleeper;
        // The upload queue; the process's shared one when null.
        AttachmentUploadQueue *uploadQueue = nullptr;
    };

    // A job under way, as it is named where one name stands for it.
    struct RunningJob
    {
        QUuid jobID;
        // The task's name, or "3 tasks" for a bulk job.
        QString taskName;
        bool bulk = false;
    };

    explicit BackgroundSubmitQueue(Dependencies dependencies, QObject *parent = nullptr);
    ~BackgroundSubmitQueue() override;

    // Starts a single-task job under `jobID` and returns at once. `client` is the shared
    // client; the job takes the token it holds now, for the active account.
    void enqueue(SubmitJobPayload payload, std::shared_ptr<KestrikClient> client, QUuid jobID, PhaseCallback onPhase);

    // Starts a bulk job under `jobID` and returns at once.
    void enqueueBulk(BulkSubmitJobPayload payload, std::shared_ptr<KestrikClient> client, QUuid jobID,
                     PhaseCallback onPhase);

    // The user sent the job to the background: its result goes to a notification. So it
    // does for a job not started yet under that id.
    void markBackgrounded(QUuid jobID);
    // The job is no longer the background's, as if it had ended: the badge stops counting
    // it, and its result, should it come, goes to its phase callback. The quit does this to
    // a job it has told of already.
    void unmarkBackgrounded(QUuid jobID);

    // A job that was never started (its account changed while it waited to learn its list)
    // ends as a failed creation with `message`, reported as a run under `jobID` with
    // `onPhase` would be and kept for a retry under `accountID`, the account it was submitted
    // for. Nothing is sent.
    void failUnsent(std::variant<SubmitJobPayload, BulkSubmitJobPayload> job, std::optional<std::int64_t> accountID,
                    QUuid jobID, PhaseCallback onPhase, const QString &message);

    // Runs the failed job stored under `failedJobID` again and returns at once; an id not
    // stored (never, or already retried) does nothing. `jobID`, when given, is the id of
    // the popover session that shows the retry, so that it can be sent to the background
    // and reported like any job; else the run is given one of its own. When the job's
    // account is signed out, the run ends at once as not signed in: a job whose task was
    // created reports its files as failed and keeps them under a new retry id; any other job
    // stays stored under the same id. Gives the job id of the run still under way, if any.
    std::optional<QUuid> retry(QUuid failedJobID, std::shared_ptr<KestrikClient> client, PhaseCallback onPhase,
                               bool forceNotify, std::optional<QUuid> jobID = std::nullopt);

    // The user dropped a failed job for good (Done, Open, Back to editing, the banner
    // dismissed): its record and its file copies go.
    void discardFailed(QUuid failedJobID);

    // An account was signed out or removed: its running jobs stop being able to send.
    void accountSignedOut(std::int64_t accountID);

    [[nodiscard]] int pendingCount() const noexcept { return m_pendingCount; }
    [[nodiscard]] const QSet<QUuid> &backgroundedJobIDs() const noexcept { return m_backgroundedJobIDs; }
    [[nodiscard]] int backgroundedCount() const noexcept { return static_cast<int>(m_backgroundedJobIDs.size()); }
    [[nodiscard]] std::optional<FailedSubmitJob> failedJob(const QUuid &retryJobID) const;
    [[nodiscard]] int failedJobCount() const noexcept { return static_cast<int>(m_failedJobs.size()); }
    // Results handed to a notification that the desktop has not answered yet (taken, refused,
    // or not taken in time): the quit waits for them.
    [[nodiscard]] int unansweredNotifications() const noexcept { return m_unansweredNotifications; }
    // The jobs under way, in no particular order.
    [[nodiscard]] std::vector<RunningJob> runningJobs() const;
    // The task the service created for the running job `jobID` whose files are still being
    // uploaded; none before the creation is answered, and once the job has ended.
    [[nodiscard]] std::optional<CreatedTask> createdTask(const QUuid &jobID) const;
    // The files of the running job `jobID` not known to have arrived: the one on its way and
    // those after it; every file before its task is created (or, with an external store,
    // before the first has gone there). None once the job has ended.
    [[nodiscard]] std::vector<StagedAttachment> filesNotSent(const QUuid &jobID) const;
    // The running job `jobID`, a single task not created yet, waits out the service's rate
    // limit before it sends its task again: the wait ends now, and the task is never sent;
    // the job ends as a failed creation. Gives whether it did; nothing changes otherwise.
    bool stopRateLimitWait(const QUuid &jobID);

    // "name: message", or "<n> attachments failed. name: message"; none without failures.
    static std::optional<QString> uploadFailureSummary(const std::vector<AttachmentUploadFailure> &failures);

Q_SIGNALS:
    void pendingCountChanged();
    void backgroundedJobIDsChanged();
    void failedJobsChanged();
    void unansweredNotificationsChanged();

private:
    // What one run carries from start to end.
    struct Run
    {
        std::shared_ptr<KestrikClient> client; // bound to the job's account
        std::shared_ptr<JobAccountAuth> auth;
        // The waits of the job's client.
        std::shared_ptr<JobSleeper> sleeper;
        // The caller's job id, else one of the run's own.
        QUuid jobID;
        PhaseCallback onPhase;
        bool forceNotify = false;
        // What the job is named by, and its files: the payload's, or those a retry sends.
        QString taskName;
        bool bulk = false;
        std::vector<StagedAttachment> files;
        // How many of `files` have ended their way (arrived, or failed).
        std::size_t filesEnded = 0;
        // The task, once the service has created it.
        std::optional<CreatedTask> created;
    };
    enum class Route { Phase, Notification };

    // A run under way from now on, until its result is handled.
    std::shared_ptr<Run> makeRun(const std::shared_ptr<KestrikClient> &client, std::optional<std::int64_t> accountID,
                                 std::optional<QString> authorization, std::optional<QUuid> jobID, PhaseCallback onPhase,
                                 bool forceNotify);
    // The run's phase callback, noting beforehand how many of its files have ended their way.
    static PhaseCallback followingFiles(const std::shared_ptr<Run> &run);

    QCoro::Task<void> runSingleJob(SubmitJobPayload payload, std::shared_ptr<Run> run);
    QCoro::Task<void> runBulkJob(BulkSubmitJobPayload payload, std::shared_ptr<Run> run);
    QCoro::Task<void> runUploadRetry(FailedSubmitJob::UploadAttachments job, std::shared_ptr<Run> run);

    void handleSingleResult(const SubmitJobPayload &payload, const SubmitJobResult &result, const Run &run);
    void handleBulkResult(const BulkSubmitJobPayload &payload, const BulkSubmitJobResult &result, const Run &run);
    void handleUploadRetryResult(const FailedSubmitJob::UploadAttachments &job,
                                 const std::vector<AttachmentUploadFailure> &failures, const Run &run);

    // Count down, choose the route, end tracking: the first steps of every result.
    Route beginResult(const Run &run);
    void finishTracking(const QUuid &jobID);
    QUuid storeFailed(FailedSubmitJob job);
    static void cleanupAttachments(const std::vector<StagedAttachment> &attachments);
    static void report(const Run &run, const ForegroundSubmitPhase &phase);

    // Posts a result's notification through `post`; when it is not delivered, or there is
    // no notifier, the banner shows `banner` (a notification the desktop takes late still
    // shows: both then offer the same retry id, which runs once). So it does when a
    // notification that offers a retry closes without the user's answer, while its job is
    // still kept. Whose account's banner shows it is the job's `accountID`.
    using PostNotification = std::function<void(SubmissionNotifier &, SubmissionNotifier::DeliveryCallback)>;
    void notify(BackgroundJobResult banner, const PostNotification &post);
    // The notifications of the outcomes, each with its banner. Results with failures carry
    // the retry id of the stored failed job.
    using AccountID = std::optional<std::int64_t>;
    // A job's note (why it went where it did) goes with its notification and its banner.
    using Note = std::optional<QString>;
    void notifyCreateFailed(const QString &taskName, const QString &message, const QUuid &retryID, AccountID accountID,
                            const Note &note);
    void notifyUploadsDone(const CreatedTask &task, const std::vector<AttachmentUploadFailure> &failures,
                           const std::optional<QUuid> &retryID, AccountID accountID, const Note &note);
    void notifyBulkDone(int createdCount, const std::vector<BulkFailure> &failures, const std::optional<QUuid> &retryID,
                        AccountID accountID, const Note &note);
    // A bulk job that created nothing; its banner counts every line as failed.
    void notifyBulkCreateFailed(const BulkSubmitJobPayload &payload, const QString &message, const QUuid &retryID,
                                AccountID accountID);
    void reportNotSignedIn(const QUuid &retryJobID, const FailedSubmitJob &job, const PhaseCallback &onPhase,
                           bool forceNotify);

    void changePending(int delta);
    AttachmentUploadQueue &uploadQueue() const;

    Dependencies m_deps;
    int m_pendingCount = 0;
    std::map<QUuid, FailedSubmitJob> m_failedJobs;
    QSet<QUuid> m_backgroundedJobIDs;
    int m_unansweredNotifications = 0;
    // The runs under way, by job id: signing an account out reaches them, and a quit names them.
    QHash<QUuid, std::shared_ptr<Run>> m_runs;
};

} // namespace kestrik
