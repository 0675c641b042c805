// Choosing the list that receives new tasks, and handing the draft to the submission queue.

#include "app/AppState.h"

#include "app/SubmissionsAtQuit.h"
#include "features/capture/TaskName.h"

#include <QPointer>

#include <algorithm>
#include <utility>

namespace kestrik {

namespace {

// The context outlives the state's hold on it until its load ends: a newer selection
// simply stops looking at it.
QCoro::Task<void> loadContext(std::shared_ptr<ListContext> context, std::shared_ptr<KestrikClient> client)
{
    co_await context->load(std::move(client));
}

SavedLocation savedLocation(const ListEntry &entry)
{
    QString path = entry.spaceName;
    if (entry.folderName) {
        path += QStringLiteral(" › ") + *entry.folderName;
    }
    return SavedLocation{entry.workspaceID, entry.list.id, entry.list.name, path};
}

// The retry id a shown end phase offers, if any.
std::optional<QUuid> shownRetryJobID(const ForegroundSubmitPhase &phase)
{
    if (const auto *done = phase.as<ForegroundSubmitPhase::Done>()) {
        return done->retryJobID;
    }
    if (const auto *failed = phase.as<ForegroundSubmitPhase::Failed>()) {
        return failed->retryJobID;
    }
    if (const auto *bulk = phase.as<ForegroundSubmitPhase::BulkDone>()) {
        return bulk->retryJobID;
    }
    return std::nullopt;
}

// Whether the phase is a result: the job has ended.
bool hasEnded(const ForegroundSubmitPhase &phase)
{
    return phase.is<ForegroundSubmitPhase::Done>() || phase.is<ForegroundSubmitPhase::Failed>()
        || phase.is<ForegroundSubmitPhase::BulkDone>();
}

// What the banner says of a result that still offers a retry, as it would of the same job
// ended in the background, for the account of the kept job; none for any other phase. A
// failed creation whose kept job is gone (retried from a notification meanwhile) offers
// nothing there.
std::optional<BackgroundJobResult> bannerOfRetry(const ForegroundSubmitPhase &phase, const BackgroundSubmitQueue &queue)
{
    const std::optional<QUuid> retryJobID = shownRetryJobID(phase);
    const std::optional<FailedSubmitJob> kept = retryJobID ? queue.failedJob(*retryJobID) : std::nullopt;
    const std::optional<std::int64_t> accountID = kept ? kept->accountID : std::nullopt;
    if (const auto *done = phase.as<ForegroundSubmitPhase::Done>(); done && done->retryJobID) {
        return BackgroundJobResult{BackgroundJobResult::UploadPartialFailure{
                                       done->task.name, done->task.url, static_cast<int>(done->failedUploads.size()),
                                       BackgroundSubmitQueue::uploadFailureSummary(done->failedUploads),
                                       *done->retryJobID},
                                   accountID};
    }
    if (const auto *bulk = phase.as<ForegroundSubmitPhase::BulkDone>(); bulk && bulk->retryJobID) {
        return BackgroundJobResult{BackgroundJobResult::BulkPartial{static_cast<int>(bulk->created.size()),
                                                                    static_cast<int>(bulk->failures.size()),
                                                                    bulk->retryJobID},
                                   accountID};
    }
    const auto *failed = phase.as<ForegroundSubmitPhase::Failed>();
    if (failed == nullptr || !kept) {
        return std::nullopt;
    }
    if (const auto *create = std::get_if<FailedSubmitJob::CreateTask>(&kept->job)) {
        return BackgroundJobResult{
            BackgroundJobResult::CreateFailed{create->payload.taskName, failed->message, *failed->retryJobID},
            accountID};
    }
    if (const auto *lines = std::get_if<FailedSubmitJob::BulkCreate>(&kept->job)) {
        // Nothing of it was created: every line failed.
        return BackgroundJobResult{BackgroundJobResult::BulkPartial{
                                       0, static_cast<int>(lines->payload.taskNames.size()), failed->retryJobID},
                                   accountID};
    }
    return std::nullopt;
}

// The draft's values as they are now, apart from its files.
std::unique_ptr<TaskDraft> copyOfValues(const TaskDraft &draft)
{
    auto copy = std::make_unique<TaskDraft>();
    copy->setName(draft.name());
    copy->setDescriptionText(draft.descriptionText());
    copy->setStatus(draft.status());
    copy->setAssignees(draft.assignees());
    copy->setPriority(draft.priority());
    copy->setDueDate(draft.dueDate());
    copy->setIncludeDueTime(draft.includeDueTime());
    copy->setReminderEnabled(draft.reminderEnabled());
    copy->setReminderLeadMinutes(draft.reminderLeadMinutes());
    copy->setTags(draft.tags());
    copy->setCustom(draft.custom());
    return copy;
}

QString unsentAfterAccountChangeText()
{
    return QStringLiteral("Nothing was sent: the account changed while the template's list was being found.");
}

// What the quit names a job by: the task's name, or "3 tasks".
SubmissionsAtQuit::Sent sentAtQuit(const QUuid &jobID, const std::variant<SubmitJobPayload, BulkSubmitJobPayload> &job)
{
    if (const auto *single = std::get_if<SubmitJobPayload>(&job)) {
        return {jobID, single->taskName, false};
    }
    return {jobID, bulkJobName(std::get<BulkSubmitJobPayload>(job).taskNames.size()), true};
}

SubmissionsAtQuit::Sent sentAtQuit(const QUuid &jobID, const FailedSubmitJob &failed)
{
    if (const auto *create = std::get_if<FailedSubmitJob::CreateTask>(&failed.job)) {
        return sentAtQuit(jobID, create->payload);
    }
    if (const auto *lines = std::get_if<FailedSubmitJob::BulkCreate>(&failed.job)) {
        return sentAtQuit(jobID, lines->payload);
    }
    return {jobID, std::get<FailedSubmitJob::UploadAttachments>(failed.job).taskName, false};
}

} // namespace

void AppState::selectLocation(const ListEntry &entry)
{
    const bool isSelected = m_currentContext && m_currentContext->entry().list.id == entry.list.id;

    // Remembered on every call, also for the list already selected.
    m_settings->mutate([&](AppSettings &settings) { settings.preferredWorkspaceID = entry.workspaceID; });
    m_settings->mutate([&](AppSettings &settings) { settings.lastLocation = savedLocation(entry); });
    if (isSelected) {
        return;
    }

    m_draft->clearListSpecificValues();
    auto context = std::make_shared<ListContext>(entry);
    // The status chip has choices before the list's own statuses arrive.
    context->setStatuses(entry.spaceStatuses);
    setCurrentContext(context);
    loadContext(std::move(context), m_client);
}

void AppState::pickLocation(const ListEntry &entry)
{
    // The user's own choice wins over the template's list still looked up: the draft moves
    // on, so that a task sent from it no longer waits and the look-up's end leaves it alone.
    if (m_templateListLookUp && m_templateListLookUp->turn == m_draftTurns) {
        m_templateListLookUp.reset();
        ++m_draftTurns;
    }
    selectLocation(entry);
}

void AppState::submitDraft()
{
    if (!m_currentContext || m_foregroundSubmit) {
        return;
    }
    setSubmitError(std::nullopt);
    const auto visibleFields = m_settings->settings().visibleDefaultFields;
    const QString listID = m_currentContext->entry().list.id;
    const QUuid jobID = QUuid::createUuid();
    // The draft's template's list is still being looked up: the task is the template's, and
    // the list shown may well refuse its values. It waits, frozen, for the look-up to end;
    // the draft stays this turn's, so that the look-up still selects the list.
    const bool waitsForTheList = m_templateListLookUp && m_templateListLookUp->turn == m_draftTurns;
    const auto waitForTheList = [&](WaitingSubmission::Job job, const QString &taskName) {
        WaitingSubmission waiting{jobID,
                                  m_draftTurns,
                                  std::move(job),
                                  copyOfValues(*m_draft),
                                  visibleFields,
                                  m_currentContext,
                                  m_settings->settings().activeAccountID,
                                  m_templateListLookUp->taskTemplate};
        setForegroundSubmit(ForegroundSubmitSession{jobID, taskName, ForegroundSubmitPhase::findingList()});
        if (m_submissionsAtQuit) {
            // The quit waits for no look-up: the task goes now, as those waiting went.
            sendWaitingSubmissionForQuit(std::move(waiting));
            return;
        }
        // Beside any sent from an earlier draft whose look-up still runs.
        m_waitingSubmissions.push_back(std::move(waiting));
    };
    // A task sent while the app quits goes with the quit, which waits for its answer.
    const auto joinTheQuit = [&](const WaitingSubmission::Job &job) {
        if (m_submissionsAtQuit) {
            m_submissionsAtQuit->add(sentAtQuit(jobID, job));
        }
    };

    if (m_isBulkMode) {
        auto job = m_draft->bulkSnapshot(listID, m_bulkLines, visibleFields);
        if (!job) {
            return;
        }
        const int count = static_cast<int>(job->taskNames.size());
        const QString taskName = bulkJobName(job->taskNames.size());
        if (waitsForTheList) {
            waitForTheList(std::move(*job), taskName);
            return;
        }
        ++m_draftTurns;
        setForegroundSubmit(
            ForegroundSubmitSession{jobID, taskName, ForegroundSubmitPhase::bulkCreating(0, count)});
        joinTheQuit(*job);
        m_submitQueue->enqueueBulk(std::move(*job), m_client, jobID, makePhaseHandler(jobID));
        return;
    }

    // The same rule as the composer's Create button: white space and line breaks are no name.
    if (isTaskNameEmpty(m_draft->name())) {
        return;
    }
    QString failure;
    auto job = m_draft->snapshot(listID, visibleFields, m_currentContext->loadedFields(), &failure);
    if (!job) {
        // Nothing is sent and the draft stays as it is; the composer says why.
        setSubmitError(failure);
        return;
    }
    if (waitsForTheList) {
        const QString taskName = job->taskName;
        waitForTheList(std::move(*job), taskName);
        return;
    }
    // Sent as it stands.
    ++m_draftTurns;
    setForegroundSubmit(ForegroundSubmitSession{jobID, job->taskName, ForegroundSubmitPhase::creating()});
    joinTheQuit(*job);
    m_submitQueue->enqueue(std::move(*job), m_client, jobID, makePhaseHandler(jobID));
}

AppState::WaitingSubmission::Job AppState::WaitingSubmission::jobFor(
    const QString &listID, const std::optional<std::vector<CustomField>> &listFields) const
{
    Job settled = job;
    const CreateTaskRequest request = values->buildRequest(visibleFields, listFields);
    if (auto *single = std::get_if<SubmitJobPayload>(&settled)) {
        single->listID = listID;
        single->request = request;
    } else {
        auto &bulk = std::get<BulkSubmitJobPayload>(settled);
        bulk.listID = listID;
        bulk.fieldTemplate = request;
    }
    return settled;
}

void AppState::WaitingSubmission::fitToTheListShown()
{
    // A status the list lacks is refused by the service. Tags are taken by any list (the
    // composer adds new ones freely); custom values are fitted to the list's fields by the
    // request itself.
    const auto &statuses = listShown->statuses();
    if (values->status() && std::none_of(statuses.begin(), statuses.end(), [&](const KSStatus &status) {
            return status.status == *values->status();
        })) {
        values->setStatus(std::nullopt);
    }
}

void AppState::sendWaitingSubmission(WaitingSubmission waiting, const std::optional<ListEntry> &templateList,
                                     const std::optional<QString> &note)
{
    const TaskTemplate &taskTemplate = waiting.taskTemplate;
    WaitingSubmission::Job job;
    if (templateList) {
        // As if the list had been selected before the draft was sent: a change of list
        // clears what belongs to the list shown, and the template's values go back in.
        if (templateList->list.id != waiting.listShown->entry().list.id) {
            waiting.values->clearListSpecificValues();
        }
        waiting.values->setStatus(taskTemplate.status);
        waiting.values->setTags(taskTemplate.tags);
        waiting.values->setCustom(taskTemplate.custom);
        job = waiting.jobFor(templateList->list.id, std::nullopt);
    } else {
        waiting.fitToTheListShown();
        job = waiting.jobFor(waiting.listShown->entry().list.id, waiting.listShown->loadedFields());
        // Its result says why it went there, wherever it is told.
        std::visit([&](auto &payload) { payload.note = note; }, job);
    }

    const QUuid jobID = waiting.jobID;
    auto *single = std::get_if<SubmitJobPayload>(&job);
    // Sent to the background meanwhile, it goes on there; on show, its progress follows.
    if (m_foregroundSubmit && m_foregroundSubmit->jobID == jobID) {
        applyPhase(jobID, single ? ForegroundSubmitPhase::creating()
                                 : ForegroundSubmitPhase::bulkCreating(
                                       0, static_cast<int>(std::get<BulkSubmitJobPayload>(job).taskNames.size())));
    }
    if (single) {
        m_submitQueue->enqueue(std::move(*single), m_client, jobID, makePhaseHandler(jobID));
    } else {
        m_submitQueue->enqueueBulk(std::move(std::get<BulkSubmitJobPayload>(job)), m_client, jobID,
                                   makePhaseHandler(jobID));
    }
}

void AppState::endWaitingSubmissionsUnsent()
{
    for (WaitingSubmission &waiting : std::exchange(m_waitingSubmissions, {})) {
        endWaitingSubmissionUnsent(std::move(waiting));
    }
}

void AppState::endWaitingSubmissionUnsent(WaitingSubmission waiting)
{
    // Its retry goes where a failed look-up would have sent it, with the token of the
    // account it was sent from: never to a list of the account active now.
    waiting.fitToTheListShown();
    m_submitQueue->failUnsent(waiting.jobFor(waiting.listShown->entry().list.id, waiting.listShown->loadedFields()),
                              waiting.accountID, waiting.jobID, makePhaseHandler(waiting.jobID),
                              unsentAfterAccountChangeText());
}

std::optional<QCoro::Task<void>> AppState::quitWork(CancellationToken deadline)
{
    if (!m_submissionsAtQuit) {
        m_notifications->beginQuit();
        // The jobs already on their way, sent to the background or on show, are the quit's as
        // those it sends: only a notification can tell their results from now on.
        m_submissionsAtQuit = new SubmissionsAtQuit(*m_submitQueue, m_notifications, m_submitQueue->runningJobs(),
                                                    std::move(deadline), this);
        for (WaitingSubmission &waiting : std::exchange(m_waitingSubmissions, {})) {
            sendWaitingSubmissionForQuit(std::move(waiting));
        }
    }
    if (m_submissionsAtQuit->isSettled() && !m_notifications->isSavingReminders()
        && !m_notifications->isWithdrawingActions()) {
        return std::nullopt;
    }
    return quitWorkDone();
}

QCoro::Task<void> AppState::quitWorkDone()
{
    const QPointer<AppState> self(this);
    const QPointer<SubmissionsAtQuit> submissions = m_submissionsAtQuit;
    const std::shared_ptr<NotificationScheduler> notifications = m_notifications;
    if (submissions) {
        co_await submissions->told();
    }
    if (self) {
        co_await notifications->remindersSaved();
    }
    if (self) {
        co_await notifications->actionsWithdrawn();
    }
}

void AppState::sendWaitingSubmissionForQuit(WaitingSubmission waiting)
{
    const std::optional<QString> &listID = waiting.taskTemplate.listID;
    const std::optional<ListEntry> templateList = listID ? m_hierarchy->entry(*listID) : std::nullopt;
    const std::optional<QString> note =
        templateList ? std::nullopt : std::optional<QString>(templateListNote(waiting.taskTemplate, false));
    // Whatever is on show goes with the quit: only a notification can tell its result.
    m_submissionsAtQuit->add(sentAtQuit(waiting.jobID, waiting.job));
    sendWaitingSubmission(std::move(waiting), templateList, note);
}

PhaseCallback AppState::makePhaseHandler(const QUuid &jobID)
{
    // A running job must not keep the state alive.
    return [self = QPointer<AppState>(this), jobID](const ForegroundSubmitPhase &phase) {
        if (self) {
            self->applyPhase(jobID, phase);
        }
    };
}

void AppState::applyPhase(const QUuid &jobID, const ForegroundSubmitPhase &phase)
{
    // Late reports of a job sent to the background, dismissed or replaced are dropped.
    if (!m_foregroundSubmit || m_foregroundSubmit->jobID != jobID) {
        return;
    }
    m_foregroundSubmit->phase = phase;
    Q_EMIT foregroundSubmitChanged();
}

void AppState::backgroundActiveSubmit()
{
    // A job that has ended has nothing left to do in the background: its result stays on
    // show, where the user sees it, rather than going nowhere.
    if (!m_foregroundSubmit || hasEnded(m_foregroundSubmit->phase)) {
        return;
    }
    m_notifications->requestNotificationPermissionIfNeeded();
    m_submitQueue->markBackgrounded(m_foregroundSubmit->jobID);
    setForegroundSubmit(std::nullopt);
    resetDraftForNewTask();
}

void AppState::dismissForegroundSubmit()
{
    // Once its result view is gone nothing offers the retry any more, so the failed job
    // and its file copies are let go instead of lingering until the program ends.
    if (m_foregroundSubmit) {
        if (const auto retryJobID = shownRetryJobID(m_foregroundSubmit->phase)) {
            m_submitQueue->discardFailed(*retryJobID);
        }
    }
    setForegroundSubmit(std::nullopt);
    resetDraftForNewTask();
}

bool AppState::dismissFinishedSubmit()
{
    if (m_activeTab != PopoverTab::compose || !m_foregroundSubmit) {
        return false;
    }
    const ForegroundSubmitPhase &phase = m_foregroundSubmit->phase;
    const bool created = phase.is<ForegroundSubmitPhase::Done>() || phase.is<ForegroundSubmitPhase::BulkDone>();
    if (!created || shownRetryJobID(phase)) {
        return false;
    }
    dismissForegroundSubmit();
    return true;
}

bool AppState::setFinishedSubmitAside()
{
    if (dismissFinishedSubmit()) {
        return true;
    }
    if (m_activeTab != PopoverTab::compose || !m_foregroundSubmit) {
        return false;
    }
    const std::optional<BackgroundJobResult> banner = bannerOfRetry(m_foregroundSubmit->phase, *m_submitQueue);
    if (!banner) {
        return false;
    }
    // The failed part stays kept: the banner offers it from now on, after any retry it
    // offers already.
    showBackgroundJobResult(*banner);
    setForegroundSubmit(std::nullopt);
    resetDraftForNewTask();
    return true;
}

void AppState::resetDraftForNewTask()
{
    ++m_draftTurns;
    m_draft->reset(m_settings->settings().defaultReminderLeadMinutes);
    setTemplateListError(std::nullopt);
    setBulkLines(QString());
    setIsBulkMode(false);
    handOverKeptCaptures();
}

void AppState::retryForegroundSubmit(const QUuid &retryJobID)
{
    if (!m_foregroundSubmit) {
        return;
    }
    ForegroundSubmitSession session = *m_foregroundSubmit;
    if (!m_submitQueue->failedJob(retryJobID)) {
        // Retried elsewhere already (a notification's action, the banner): no phase would
        // ever arrive, so the session ends now instead of showing progress for ever.
        session.phase = ForegroundSubmitPhase::failed(retryUnavailableText(), std::nullopt);
        setForegroundSubmit(session);
        return;
    }
    session.phase = session.taskName.endsWith(bulkJobNameSuffix) ? ForegroundSubmitPhase::bulkCreating(0, 1)
                                                               : ForegroundSubmitPhase::creating();
    setForegroundSubmit(session);
    runRetry(retryJobID, makePhaseHandler(session.jobID), false, session.jobID);
}

void AppState::runRetry(const QUuid &retryJobID, PhaseCallback onPhase, bool forceNotify, std::optional<QUuid> jobID)
{
    const std::optional<FailedSubmitJob> failed = m_submitQueue->failedJob(retryJobID);
    const std::optional<QUuid> running = m_submitQueue->retry(retryJobID, m_client, std::move(onPhase), forceNotify, jobID);
    // A retry that runs while the app quits goes with the quit, as a task sent then does. One
    // that ended at once (its account signed out) has nothing left to wait for.
    if (m_submissionsAtQuit && failed && running) {
        m_submissionsAtQuit->add(sentAtQuit(*running, *failed));
    }
}

} // namespace kestrik
