/*
 * Runs submitted jobs, a single task with its files or a bulk list of tasks, as coroutines nobody
 * awaits, and keeps what failed for a retry. An enqueue or a retry builds a Run with a client of
 * its own, the coroutine does the work, and a result handler stores the failed part under a new id
 * and tells the outcome. That goes to the job's phase callback, or to a notification with a banner
 * as the fallback. The handlers share the running jobs, the failed jobs and the set of
 * backgrounded ids, and call beginResult first, since it picks the route from that set before
 * clearing it.
 */
#include "features/capture/BackgroundSubmitQueue.h"

#include "api/KSError.h"
#include "features/capture/BulkSubmitter.h"
#include "features/capture/JobAccountAuth.h"
#include "features/capture/TaskSubmitter.h"
#include "support/ErrorText.h"
#include "support/IsolatedCallback.h"

#include <QCoreApplication>
#include <QFile>
#include <QPointer>

#include <algorithm>
#include <utility>

namespace kestrik {

BackgroundSubmitQueue::BackgroundSubmitQueue(Dependencies dependencies, QObject *parent)
    : QObject(parent)
    , m_deps(std::move(dependencies))
{
    // Filled in once here, so that the clock handed to each TaskSubmitter can be called.
    if (!m_deps.now) {
        m_deps.now = PointInTime::now;
    }
}

BackgroundSubmitQueue::~BackgroundSubmitQueue() = default;

// Without an injected queue the uploads go through the process-wide one, and so take turns with
// those of its other users.
AttachmentUploadQueue &BackgroundSubmitQueue::uploadQueue() const
{
    return m_deps.uploadQueue ? *m_deps.uploadQueue : AttachmentUploadQueue::shared();
}

// Gives a copy, which stays valid after a retry or a discard erases the stored entry.
std::optional<FailedSubmitJob> BackgroundSubmitQueue::failedJob(const QUuid &retryJobID) const
{
    const auto it = m_failedJobs.find(retryJobID);
    if (it == m_failedJobs.end()) {
        return std::nullopt;
    }
    return it->second;
}

// Goes up by one when a job starts and down by one in beginResult, so a started job must reach
// exactly one result handler for the count to return to zero.
void BackgroundSubmitQueue::changePending(int delta)
{
    m_pendingCount += delta;
    Q_EMIT pendingCountChanged();
}

// A snapshot by value: the caller can hold it while jobs end and leave the table.
std::vector<BackgroundSubmitQueue::RunningJob> BackgroundSubmitQueue::runningJobs() const
{
    std::vector<RunningJob> running;
    for (const std::shared_ptr<Run> &run : m_runs) {
        running.push_back(RunningJob{run->jobID, run->taskName, run->bulk});
    }
    return running;
}

// Empty for an unknown or ended job, and also while no task is recorded. A run records its task
// only when files are still to be sent to it, so a job without files never shows one here.
std::optional<CreatedTask> BackgroundSubmitQueue::createdTask(const QUuid &jobID) const
{
    const std::shared_ptr<Run> run = m_runs.value(jobID);
    return run ? run->created : std::nullopt;
}

// The file now on its way counts as not sent. With three files and a last report of (2, 3),
// `filesEnded` is 1 and the second and third are returned. An unknown or ended job gives an empty
// list.
std::vector<StagedAttachment> BackgroundSubmitQueue::filesNotSent(const QUuid &jobID) const
{
    const std::shared_ptr<Run> run = m_runs.value(jobID);
    if (!run) {
        return {};
    }
    // The minimum keeps the start within the list, so the iterator cannot pass its end.
    const auto ended = static_cast<std::ptrdiff_t>(std::min(run->filesEnded, run->files.size()));
    return {run->files.begin() + ended, run->files.end()};
}

// The result says whether a wait was cut short; on false the job goes on as it was. The sleeper
// needs no null check, because the runs in the table come from makeRun, which sets it.
bool BackgroundSubmitQueue::stopRateLimitWait(const QUuid &jobID)
{
    const std::shared_ptr<Run> run = m_runs.value(jobID);
    // Before its task is created, the only wait of a single task's client is the one a 429
    // asks for; a bulk job has created some of its tasks by then, or may have.
    if (!run || run->bulk || run->created || !run->sleeper->isWaiting()) {
        return false;
    }
    run->sleeper->stop();
    return true;
}

// Builds a run and enters it in the table of running jobs, but does not count it: the caller
// raises the pending count itself, before it starts the coroutine.
std::shared_ptr<BackgroundSubmitQueue::Run> BackgroundSubmitQueue::makeRun(const std::shared_ptr<KestrikClient> &client,
                                                                         std::optional<std::int64_t> accountID,
                                                                         std::optional<QString> authorization,
                                                                         std::optional<QUuid> jobID,
                                                                         PhaseCallback onPhase, bool forceNotify)
{
    auto run = std::make_shared<Run>();
    run->auth = std::make_shared<JobAccountAuth>(accountID, std::move(authorization));
    // A copy of the given client's options, so that the job's client differs from it only in its
    // authorization and its sleeper.
    KestrikClient::Options options = client->options();
    // The run and its client share this one object, which is how stopRateLimitWait reaches a wait
    // going on inside the client. It wraps the injected sleeper or, without one, the client's own.
    run->sleeper = std::make_shared<JobSleeper>(m_deps.sleeper ? m_deps.sleeper : options.sleeper);
    options.sleeper = run->sleeper;
    // The shared client follows the active account; the job's own client keeps the token
    // of the account the job belongs to, on the same connections.
    run->client = KestrikClient::create(run->auth, client->session(), client->uploadSession(), client->baseURL(), options);
    run->jobID = jobID.value_or(QUuid::createUuid());
    // What the job does and how it ends never depends on whether its reports could be shown.
    run->onPhase = isolatedCallback(std::move(onPhase));
    run->forceNotify = forceNotify;
    // The id must not belong to a job still running: a second insert under the same key would
    // replace that job's entry.
    m_runs.insert(run->jobID, run);
    return run;
}

// The account and its authorization are read now, at submission, so a later switch of the active
// account does not change whom the job runs for.
void BackgroundSubmitQueue::enqueue(SubmitJobPayload payload, std::shared_ptr<KestrikClient> client, QUuid jobID,
                                    PhaseCallback onPhase)
{
    const auto accountID = m_deps.settings ? m_deps.settings().activeAccountID : std::nullopt;
    auto run = makeRun(client, accountID, client->auth()->authorizationValue(), jobID, std::move(onPhase), false);
    // Name and files are copied into the run before the payload is moved away; runningJobs and
    // filesNotSent answer from these copies.
    run->taskName = payload.taskName;
    run->files = payload.attachments;
    // Must come before the coroutine is started: a QCoro task begins running at once and could
    // reach beginResult, which lowers the count, before this call returns.
    changePending(+1);
    runSingleJob(std::move(payload), std::move(run)); // runs on by itself
}

void BackgroundSubmitQueue::enqueueBulk(BulkSubmitJobPayload payload, std::shared_ptr<KestrikClient> client,
                                        QUuid jobID, PhaseCallback onPhase)
{
    const auto accountID = m_deps.settings ? m_deps.settings().activeAccountID : std::nullopt;
    auto run = makeRun(client, accountID, client->auth()->authorizationValue(), jobID, std::move(onPhase), false);
    run->taskName = bulkJobName(payload.taskNames.size());
    // Marks the run as one that stopRateLimitWait must leave alone.
    run->bulk = true;
    changePending(+1);
    runBulkJob(std::move(payload), std::move(run));
}

// The set is looked up only when the job ends, so a call at any moment before that sends the
// outcome to a notification.
void BackgroundSubmitQueue::markBackgrounded(QUuid jobID)
{
    m_backgroundedJobIDs.insert(jobID);
    Q_EMIT backgroundedJobIDsChanged();
    if (m_deps.updateBadge) {
        m_deps.updateBadge();
    }
}

void BackgroundSubmitQueue::unmarkBackgrounded(QUuid jobID)
{
    // A retry from a notification is told by notification however it ends: no longer.
    if (const std::shared_ptr<Run> run = m_runs.value(jobID)) {
        // beginResult picks the notification for either reason, the forced flag or the tracked id,
        // so both have to be cleared to bring the outcome back to the phase callback.
        run->forceNotify = false;
    }
    finishTracking(jobID);
}

// Lets a job that never ran fail through the usual handlers, so that it is stored and can be
// retried like one that did. Its run has no client and no sleeper and is not entered in the table;
// the handlers need only its authorization, id, callback and route flag.
void BackgroundSubmitQueue::failUnsent(std::variant<SubmitJobPayload, BulkSubmitJobPayload> job,
                                       std::optional<std::int64_t> accountID, QUuid jobID, PhaseCallback onPhase,
                                       const QString &message)
{
    auto run = std::make_shared<Run>();
    run->auth = std::make_shared<JobAccountAuth>(accountID, std::nullopt);
    run->jobID = jobID;
    run->onPhase = isolatedCallback(std::move(onPhase));
    // Balances the decrement that beginResult makes for every result.
    changePending(+1);
    if (const auto *single = std::get_if<SubmitJobPayload>(&job)) {
        handleSingleResult(*single, SubmitJobResult{std::nullopt, {}, message}, *run);
    } else {
        handleBulkResult(std::get<BulkSubmitJobPayload>(job), BulkSubmitJobResult{{}, {}, message}, *run);
    }
}

void BackgroundSubmitQueue::report(const Run &run, const ForegroundSubmitPhase &phase)
{
    if (run.onPhase) {
        run.onPhase(phase);
    }
}

// Works in one of two orders. With a storage provider and at least one file, the files go out
// first and the task is then created from the modified payload; otherwise the task is created
// first and its files follow. Payload and run are taken by value, so they stay alive in the
// coroutine while it is suspended.
QCoro::Task<void> BackgroundSubmitQueue::runSingleJob(SubmitJobPayload payload, std::shared_ptr<Run> run)
{
    // The queue may be destroyed while the coroutine is suspended. Its members are therefore read
    // only before the first co_await, and the result is handled only if the queue still exists.
    QPointer<BackgroundSubmitQueue> self(this);
    TaskSubmitter submitter(run->client, uploadQueue(), m_deps.notifier, m_deps.now);
    const int total = static_cast<int>(payload.attachments.size());
    const UploadProgress progress = [run](int current, int count) {
        // A report that file `current` is about to go means the ones before it have ended: (2, 3)
        // gives 1. The maximum keeps a report of file 0 from turning negative.
        run->filesEnded = static_cast<std::size_t>(std::max(current - 1, 0));
        report(*run, ForegroundSubmitPhase::uploading(current, count));
    };
    SubmitJobResult result;
    bool uploadsFollow = false;
    std::exception_ptr beforeCreation;
    try {
        // The settings at the start of the run decide where the files go.
        const AppSettings settings = m_deps.settings ? m_deps.settings() : AppSettings{};
        const auto provider = m_deps.makeStorageProvider ? m_deps.makeStorageProvider(settings) : nullptr;
        // Without files there is nothing to store first, so such a job takes the ordinary path
        // even when a provider is set.
        if (provider && total > 0) {
            report(*run, ForegroundSubmitPhase::uploading(0, total));
            auto pre = co_await submitter.preUploadToExternal(payload, provider, progress);
            // Each file has gone to the store, or failed to: none waits for the task.
            run->filesEnded = run->files.size();
            report(*run, ForegroundSubmitPhase::creating());
            // Only the modified payload is given away. The original stays, because
            // handleSingleResult needs its staged files for the cleanup or for a retry.
            result = co_await submitter.createTask(std::move(pre.modifiedPayload));
            // When no task came out of it, the upload failures are dropped: an error there stores
            // the whole original job, files included.
            if (result.created) {
                result.failedUploads = std::move(pre.failures);
            }
        } else {
            report(*run, ForegroundSubmitPhase::creating());
            result = co_await submitter.createTask(payload);
            // Only noted here; the upload runs after this try block, so that an exception from it
            // cannot be taken for a failed creation.
            uploadsFollow = result.created && total > 0;
        }
    } catch (...) {
        beforeCreation = std::current_exception();
    }
    if (beforeCreation) {
        result = SubmitJobResult{std::nullopt, {}, errorText(beforeCreation)};
    } else if (uploadsFollow) {
        // The task exists from here on: whatever goes wrong now is a failure of its files,
        // never of its creation, so that a retry sends the files and not the task again.
        run->created = result.created;
        std::exception_ptr uploadError;
        try {
            result.failedUploads = co_await submitter.uploadAttachments(result.created->id, payload.attachments, progress);
        } catch (...) {
            uploadError = std::current_exception();
        }
        if (uploadError) {
            // The exception leaves no list of which files arrived, so all of them are marked
            // failed and offered again.
            result.failedUploads = AttachmentUploadFailure::forEach(payload.attachments, errorText(uploadError));
        }
    }
    if (self) {
        handleSingleResult(payload, result, *run);
    }
}

// The submitter reports its phases straight to the run's callback. An exception that leaves it
// becomes a result with an error, for which handleBulkResult stores the complete payload.
QCoro::Task<void> BackgroundSubmitQueue::runBulkJob(BulkSubmitJobPayload payload, std::shared_ptr<Run> run)
{
    QPointer<BackgroundSubmitQueue> self(this);
    BulkSubmitJobResult result;
    std::exception_ptr unexpected;
    try {
        BulkSubmitter submitter(run->client);
        result = co_await submitter.runBulkJob(payload, run->onPhase);
    } catch (...) {
        unexpected = std::current_exception();
    }
    if (unexpected) {
        result = BulkSubmitJobResult{{}, {}, errorText(unexpected)};
    }
    if (self) {
        handleBulkResult(payload, result, *run);
    }
}

// Sends only files, to a task that exists already, so no phase of creation is reported here. As in
// runSingleJob, the queue's members are read before the first co_await and the result is handled
// only if the queue is still there.
QCoro::Task<void> BackgroundSubmitQueue::runUploadRetry(FailedSubmitJob::UploadAttachments job, std::shared_ptr<Run> run)
{
    QPointer<BackgroundSubmitQueue> self(this);
    std::vector<AttachmentUploadFailure> failures;
    std::exception_ptr unexpected;
    try {
        // The settings at the time of the retry decide, not those the files first failed under.
        const AppSettings settings = m_deps.settings ? m_deps.settings() : AppSettings{};
        const auto provider = m_deps.makeStorageProvider ? m_deps.makeStorageProvider(settings) : nullptr;
        TaskSubmitter submitter(run->client, uploadQueue(), m_deps.notifier, m_deps.now);
        if (provider) {
            failures = co_await submitter.retryUploadsToExternal(job.taskID, job.attachments, provider, followingFiles(run));
        } else {
            failures = co_await submitter.retryUploads(job.taskID, job.attachments, followingFiles(run));
        }
    } catch (...) {
        unexpected = std::current_exception();
    }
    if (unexpected) {
        // How far the upload came is unknown after an exception, so every file of the job counts
        // as failed.
        failures = AttachmentUploadFailure::forEach(job.attachments, errorText(unexpected));
    }
    if (self) {
        handleUploadRetryResult(job, failures, *run);
    }
}

// Keeps `filesEnded` up to date for filesNotSent during a retry, as the progress callback of
// runSingleJob does for a first run. Other phases pass through unchanged. The callback shares
// ownership of the run, so it can be called for as long as someone holds it.
PhaseCallback BackgroundSubmitQueue::followingFiles(const std::shared_ptr<Run> &run)
{
    return [run](const ForegroundSubmitPhase &phase) {
        if (const auto *uploading = phase.as<ForegroundSubmitPhase::Uploading>()) {
            run->filesEnded = static_cast<std::size_t>(std::max(uploading->current - 1, 0));
        }
        report(*run, phase);
    };
}

// Closes the books on a job and decides how its outcome is told. The route has to be read before
// finishTracking, which removes the id it depends on. The caller keeps the run alive, so the
// reference outlasts its removal from the table.
BackgroundSubmitQueue::Route BackgroundSubmitQueue::beginResult(const Run &run)
{
    changePending(-1);
    m_runs.remove(run.jobID);
    const bool backgrounded = m_backgroundedJobIDs.contains(run.jobID);
    const Route route = (run.forceNotify || backgrounded) ? Route::Notification : Route::Phase;
    finishTracking(run.jobID);
    return route;
}

// Serves both the end of a job and a return to the foreground. The signal and the badge update go
// out even when the id was not tracked.
void BackgroundSubmitQueue::finishTracking(const QUuid &jobID)
{
    m_backgroundedJobIDs.remove(jobID);
    Q_EMIT backgroundedJobIDsChanged();
    if (m_deps.updateBadge) {
        m_deps.updateBadge();
    }
}

// The id is new on each call, so a job that fails again after a retry gets another one, and an old
// notification or banner that still names the former id finds nothing to run.
QUuid BackgroundSubmitQueue::storeFailed(FailedSubmitJob job)
{
    const QUuid id = QUuid::createUuid();
    m_failedJobs.emplace(id, std::move(job));
    Q_EMIT failedJobsChanged();
    return id;
}

// Deletes the staged copies on disk, so it must be given only files that no stored job still
// needs.
void BackgroundSubmitQueue::cleanupAttachments(const std::vector<StagedAttachment> &attachments)
{
    for (const auto &attachment : attachments) {
        const QString path = attachment.fileURL.toLocalFile();
        // toLocalFile gives an empty path for a URL that is not a local file; there is nothing to
        // delete then.
        if (!path.isEmpty()) {
            QFile::remove(path); // a file already gone is fine
        }
    }
}

namespace {
// Compares attachment ids, so two files of the same name are told apart. For files A, B and C with
// a failure for B, the result is A and C.
std::vector<StagedAttachment> notFailed(const std::vector<StagedAttachment> &attachments,
                                        const std::vector<AttachmentUploadFailure> &failures)
{
    std::vector<StagedAttachment> out;
    for (const auto &attachment : attachments) {
        const bool failed = std::any_of(failures.begin(), failures.end(),
                                        [&](const auto &f) { return f.attachment.id == attachment.id; });
        if (!failed) {
            out.push_back(attachment);
        }
    }
    return out;
}

std::vector<StagedAttachment> failedAttachments(const std::vector<AttachmentUploadFailure> &failures)
{
    std::vector<StagedAttachment> out;
    out.reserve(failures.size());
    for (const auto &failure : failures) {
        out.push_back(failure.attachment);
    }
    return out;
}
} // namespace

// Posts a notification and falls back to the banner when it is not delivered. `post` is called
// before this method returns, which is why the callers' lambdas can capture by reference; the
// banner is moved into the delivery callback because that may run much later.
void BackgroundSubmitQueue::notify(BackgroundJobResult banner, const PostNotification &post)
{
    QPointer<BackgroundSubmitQueue> self(this);
    ++m_unansweredNotifications;
    Q_EMIT unansweredNotificationsChanged();
    // A result that offers a retry is answered once more when it closes unanswered.
    const auto answered = std::make_shared<bool>(false);
    SubmissionNotifier::DeliveryCallback onDelivered = [self, banner = std::move(banner), answered](bool delivered) {
        // May arrive on any thread: the banner is written on the main thread, later.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [self, banner, delivered, answered] {
                // The flag is shared by the callback's calls, and exchange returns its old value
                // while setting it. For a result first reported as delivered and later as closed
                // unanswered, the count drops on the first call only, and the second can still
                // bring up the banner.
                if (self && !std::exchange(*answered, true)) {
                    --self->m_unansweredNotifications;
                    Q_EMIT self->unansweredNotificationsChanged();
                }
                if (delivered || !self || !self->m_deps.showBackgroundJobResult) {
                    return;
                }
                // A job retried or let go meanwhile (from its notification, say) has nothing
                // left to offer.
                const std::optional<QUuid> retryID = banner.retryJobID();
                // A banner without a retry needs no stored job and is shown regardless.
                if (!retryID || self->m_failedJobs.contains(*retryID)) {
                    self->m_deps.showBackgroundJobResult(banner);
                }
            },
            Qt::QueuedConnection);
    };
    if (m_deps.notifier) {
        post(*m_deps.notifier, std::move(onDelivered));
    } else {
        // No notifier counts as not delivered. The banner takes the same queued path, so it
        // appears after this call has returned.
        onDelivered(false);
    }
}

// Settles a job in one of three ways: an error stores the whole job, a task with all its files
// sent stores nothing, and a task with some files failed stores an upload of just those files.
void BackgroundSubmitQueue::handleSingleResult(const SubmitJobPayload &payload, const SubmitJobResult &result,
                                               const Run &run)
{
    const Route route = beginResult(run);
    const auto accountID = run.auth->accountID();

    if (result.error) {
        const QString &message = *result.error;
        // Every copy stays: the retry sends the whole job again.
        const QUuid retryID = storeFailed(FailedSubmitJob{FailedSubmitJob::CreateTask{payload}, accountID});
        if (route == Route::Notification) {
            notifyCreateFailed(payload.taskName, message, retryID, accountID, payload.note);
        } else {
            report(run, ForegroundSubmitPhase::failed(message, retryID));
        }
        return;
    }
    if (!result.created) {
        return;
    }
    const CreatedTask &task = *result.created;
    if (result.failedUploads.empty()) {
        // Nothing is left to retry, so the staged copies can go.
        cleanupAttachments(payload.attachments);
        if (route == Route::Notification) {
            notifyUploadsDone(task, {}, std::nullopt, accountID, payload.note);
        } else {
            report(run, ForegroundSubmitPhase::done(task, {}, std::nullopt));
        }
        return;
    }
    // If B of the files A, B and C failed, the copies of A and C are deleted and the new stored
    // job holds B with the task's id. A retry then uploads B without creating the task a second
    // time.
    cleanupAttachments(notFailed(payload.attachments, result.failedUploads));
    const QUuid retryID = storeFailed(FailedSubmitJob{
        FailedSubmitJob::UploadAttachments{task.id, task.name, task.url, failedAttachments(result.failedUploads)},
        accountID});
    if (route == Route::Notification) {
        notifyUploadsDone(task, result.failedUploads, retryID, accountID, payload.note);
    } else {
        report(run, ForegroundSubmitPhase::done(task, result.failedUploads, retryID));
    }
}

// An error stores the complete payload for a retry, while single failed lines store a smaller job
// with only those lines. In both cases the job is stored before the outcome is told, because the
// message carries its id.
void BackgroundSubmitQueue::handleBulkResult(const BulkSubmitJobPayload &payload, const BulkSubmitJobResult &result,
                                             const Run &run)
{
    const Route route = beginResult(run);
    const auto accountID = run.auth->accountID();

    if (result.error) {
        const QUuid retryID = storeFailed(FailedSubmitJob{FailedSubmitJob::BulkCreate{payload}, accountID});
        if (route == Route::Notification) {
            notifyBulkCreateFailed(payload, *result.error, retryID, accountID);
        } else {
            report(run, ForegroundSubmitPhase::failed(*result.error, retryID));
        }
        return;
    }
    const int created = static_cast<int>(result.created.size());
    if (result.failures.empty()) {
        if (route == Route::Notification) {
            notifyBulkDone(created, {}, std::nullopt, accountID, payload.note);
        } else {
            report(run, ForegroundSubmitPhase::bulkDone(result.created, {}, std::nullopt));
        }
        return;
    }
    // The list, the template and the note carry over, so the failed lines are created under the
    // same terms. If 2 of 5 lines failed, the retry holds those 2 and does not create the other 3
    // again.
    BulkSubmitJobPayload remaining{payload.listID, {}, payload.fieldTemplate, payload.note};
    for (const auto &failure : result.failures) {
        remaining.taskNames.push_back(failure.line);
    }
    const QUuid retryID = storeFailed(FailedSubmitJob{FailedSubmitJob::BulkCreate{std::move(remaining)}, accountID});
    if (route == Route::Notification) {
        notifyBulkDone(created, result.failures, retryID, accountID, payload.note);
    } else {
        report(run, ForegroundSubmitPhase::bulkDone(result.created, result.failures, retryID));
    }
}

// The task existed before the retry, so the outcome is told as done even when every file failed
// again, with the failures attached.
void BackgroundSubmitQueue::handleUploadRetryResult(const FailedSubmitJob::UploadAttachments &job,
                                                    const std::vector<AttachmentUploadFailure> &failures,
                                                    const Run &run)
{
    const Route route = beginResult(run);
    const CreatedTask task{job.taskID, job.taskName, job.taskURL, std::nullopt};

    // Stays empty when every file arrived. Otherwise it names a new stored job, since retry has
    // already erased the former one.
    std::optional<QUuid> retryID;
    if (failures.empty()) {
        cleanupAttachments(job.attachments);
    } else {
        cleanupAttachments(notFailed(job.attachments, failures));
        retryID = storeFailed(FailedSubmitJob{
            FailedSubmitJob::UploadAttachments{job.taskID, job.taskName, job.taskURL, failedAttachments(failures)},
            run.auth->accountID()});
    }
    if (route == Route::Notification) {
        // The stored upload job keeps no note, so there is none to pass on.
        notifyUploadsDone(task, failures, retryID, run.auth->accountID(), std::nullopt);
    } else {
        report(run, ForegroundSubmitPhase::done(task, failures, retryID));
    }
}

// `retryID` must hold a value whenever `failures` is not empty, as it is dereferenced for the
// banner. Both callers store the failed job first and pass its id.
void BackgroundSubmitQueue::notifyUploadsDone(const CreatedTask &task, const std::vector<AttachmentUploadFailure> &failures,
                                              const std::optional<QUuid> &retryID, AccountID accountID,
                                              const Note &note)
{
    if (failures.empty()) {
        notify({BackgroundJobResult::Success{task.name, task.url}, accountID, note},
               [&](SubmissionNotifier &notifier, auto onDelivered) {
                   notifier.notifyTaskCreated(task.name, task.url, 0, std::nullopt, std::nullopt, note,
                                              std::move(onDelivered));
               });
        return;
    }
    const auto summary = uploadFailureSummary(failures);
    const int count = static_cast<int>(failures.size());
    notify({BackgroundJobResult::UploadPartialFailure{task.name, task.url, count, summary, *retryID}, accountID, note},
           [&](SubmissionNotifier &notifier, auto onDelivered) {
               notifier.notifyTaskCreated(task.name, task.url, count, summary, retryID, note, std::move(onDelivered));
           });
}

// Also used by reportNotSignedIn, which passes the id of a job that is still stored rather than a
// new one.
void BackgroundSubmitQueue::notifyCreateFailed(const QString &taskName, const QString &message, const QUuid &retryID,
                                              AccountID accountID, const Note &note)
{
    notify({BackgroundJobResult::CreateFailed{taskName, message, retryID}, accountID, note},
           [&](SubmissionNotifier &notifier, auto onDelivered) {
               notifier.notifyTaskCreateFailed(taskName, message, retryID, note, std::move(onDelivered));
           });
}

void BackgroundSubmitQueue::notifyBulkDone(int createdCount, const std::vector<BulkFailure> &failures,
                                           const std::optional<QUuid> &retryID, AccountID accountID, const Note &note)
{
    if (failures.empty()) {
        notify({BackgroundJobResult::BulkSuccess{createdCount}, accountID, note},
               [&](SubmissionNotifier &notifier, auto onDelivered) {
                   notifier.notifyBulkComplete(createdCount, {}, std::nullopt, note, std::move(onDelivered));
               });
        return;
    }
    const int failed = static_cast<int>(failures.size());
    // The banner carries only the two counts, while the notification is given the failed lines
    // themselves.
    notify({BackgroundJobResult::BulkPartial{createdCount, failed, retryID}, accountID, note},
           [&](SubmissionNotifier &notifier, auto onDelivered) {
               notifier.notifyBulkComplete(createdCount, failures, retryID, note, std::move(onDelivered));
           });
}

void BackgroundSubmitQueue::notifyBulkCreateFailed(const BulkSubmitJobPayload &payload, const QString &message,
                                                   const QUuid &retryID, AccountID accountID)
{
    // Nothing was created, so every line failed.
    const int lines = static_cast<int>(payload.taskNames.size());
    // The banner has no separate outcome for a bulk job that failed as a whole, so it is shown as
    // a partial one with 0 created. The error text reaches only the notification.
    notify({BackgroundJobResult::BulkPartial{0, lines, retryID}, accountID, payload.note},
           [&](SubmissionNotifier &notifier, auto onDelivered) {
               notifier.notifyBulkCreateFailed(message, retryID, payload.note, std::move(onDelivered));
           });
}

// Starts a stored failed job again and gives the id of its run. The result is empty when the job
// is unknown, when it has to wait for its account, or when the run has already ended by the time
// this returns.
std::optional<QUuid> BackgroundSubmitQueue::retry(QUuid failedJobID, std::shared_ptr<KestrikClient> client,
                                                  PhaseCallback onPhase, bool forceNotify, std::optional<QUuid> jobID)
{
    const auto it = m_failedJobs.find(failedJobID);
    if (it == m_failedJobs.end()) {
        // The job was retried or discarded before. The signal goes out all the same, so that a
        // listener still offering it can read the list again.
        Q_EMIT failedJobsChanged();
        return std::nullopt;
    }
    const FailedSubmitJob &stored = it->second;

    // A job runs again under the account it was submitted for, whichever is active now.
    std::optional<QString> authorization;
    const auto activeAccountID = m_deps.settings ? m_deps.settings().activeAccountID : std::nullopt;
    // A job with no recorded account, or with the active one, uses the given client's current
    // authorization. For another account the stored one is looked up.
    if (!stored.accountID || stored.accountID == activeAccountID) {
        authorization = client->auth()->authorizationValue();
    } else if (m_deps.storedAuthorization) {
        authorization = m_deps.storedAuthorization(*stored.accountID);
    }
    // Only a job that belongs to an account can be signed out; one without an account runs even if
    // no authorization was found.
    const bool signedOut = stored.accountID && !authorization;
    if (signedOut && !std::holds_alternative<FailedSubmitJob::UploadAttachments>(stored.job)) {
        // Nothing of it exists yet: the job waits, under the same id, until its account is back.
        reportNotSignedIn(failedJobID, stored, onPhase, forceNotify);
        return std::nullopt;
    }

    // `stored` refers into the map entry erased next, so the job has to be copied first.
    FailedSubmitJob job = stored;
    // Gone before the run starts, so a second retry of the same id finds nothing and the job
    // cannot run twice side by side.
    m_failedJobs.erase(it);
    Q_EMIT failedJobsChanged();
    changePending(+1);
    auto run = makeRun(client, job.accountID, std::move(authorization), jobID, std::move(onPhase), forceNotify);
    // Kept aside because the run pointer is moved into the coroutine below, and the last line
    // still has to look the job up.
    const QUuid runID = run->jobID;
    if (auto *create = std::get_if<FailedSubmitJob::CreateTask>(&job.job)) {
        run->taskName = create->payload.taskName;
        run->files = create->payload.attachments;
        runSingleJob(std::move(create->payload), std::move(run));
    } else if (auto *upload = std::get_if<FailedSubmitJob::UploadAttachments>(&job.job)) {
        run->taskName = upload->taskName;
        run->files = upload->attachments;
        // The task exists: should the app quit before its files are sent, it is told as created.
        run->created = CreatedTask{upload->taskID, upload->taskName, upload->taskURL, std::nullopt};
        if (signedOut) {
            // The task exists; only its files wait for the account. They fail as not signed
            // in and move to a new failed job, as after any upload retry, so that the task is
            // never reported as not created and its files stay offered for another retry.
            handleUploadRetryResult(
                *upload, AttachmentUploadFailure::forEach(upload->attachments, KSError::notAuthenticated().errorDescription()),
                *run);
        } else {
            runUploadRetry(std::move(*upload), std::move(run));
        }
    } else if (auto *bulk = std::get_if<FailedSubmitJob::BulkCreate>(&job.job)) {
        run->taskName = bulkJobName(bulk->payload.taskNames.size());
        run->bulk = true;
        runBulkJob(std::move(bulk->payload), std::move(run));
    }
    // A run may have ended at once (its account signed out).
    return m_runs.contains(runID) ? std::optional<QUuid>(runID) : std::nullopt;
}

// The job has not been taken out of the stored ones, so its id remains valid for the next attempt.
// No run was made and nothing was counted, so beginResult has no part in this.
void BackgroundSubmitQueue::reportNotSignedIn(const QUuid &retryJobID, const FailedSubmitJob &job,
                                              const PhaseCallback &onPhase, bool forceNotify)
{
    const QString message = KSError::notAuthenticated().errorDescription();
    if (!forceNotify) {
        if (onPhase) {
            // There is no Run here whose callback makeRun would have wrapped, so the wrapping is
            // done on the spot.
            isolatedCallback(onPhase)(ForegroundSubmitPhase::failed(message, retryJobID));
        }
        return;
    }
    // Only the two kinds that still have to create something arrive here; retry deals with a
    // signed-out upload job itself.
    if (const auto *create = std::get_if<FailedSubmitJob::CreateTask>(&job.job)) {
        notifyCreateFailed(create->payload.taskName, message, retryJobID, job.accountID, create->payload.note);
    } else if (const auto *bulk = std::get_if<FailedSubmitJob::BulkCreate>(&job.job)) {
        notifyBulkCreateFailed(bulk->payload, message, retryJobID, job.accountID);
    }
}

void BackgroundSubmitQueue::discardFailed(QUuid failedJobID)
{
    const auto it = m_failedJobs.find(failedJobID);
    if (it != m_failedJobs.end()) {
        // No retry can ask for these files any more. The entry is erased afterwards, as the list
        // of files is read from it.
        cleanupAttachments(it->second.attachments());
        m_failedJobs.erase(it);
    }
    Q_EMIT failedJobsChanged();
}

// Acts on running jobs only. A run shares its authorization object with its client, so revoking it
// here reaches requests the job has yet to make; the job stays in the table until its own result
// arrives. Stored failed jobs are left alone, as retry looks up the authorization anew. A run
// without an account never matches.
void BackgroundSubmitQueue::accountSignedOut(std::int64_t accountID)
{
    for (const std::shared_ptr<Run> &run : m_runs) {
        if (run->auth->accountID() == accountID) {
            run->auth->revoke();
        }
    }
}

// Names only the first failure and puts the number in front when there are more. One failure of
// "a.pdf" with the message "Too large" gives "a.pdf: Too large"; three with that one first give "3
// attachments failed. a.pdf: Too large".
std::optional<QString> BackgroundSubmitQueue::uploadFailureSummary(const std::vector<AttachmentUploadFailure> &failures)
{
    if (failures.empty()) {
        return std::nullopt;
    }
    const auto &first = failures.front();
    const QString named = first.attachment.filename + QStringLiteral(": ") + first.message;
    if (failures.size() == 1) {
        return named;
    }
    return QString::number(failures.size()) + QStringLiteral(" attachments failed. ") + named;
}

} // namespace kestrik
