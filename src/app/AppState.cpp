#include "app/AppState.h"

#include "kestrik/AppInfo.h"

#include <QPointer>
#include <QThread>

namespace kestrik {

namespace {

AppState *g_shared = nullptr;

} // namespace

AppState *AppState::shared()
{
    return g_shared;
}

void AppState::setShared(AppState *state)
{
    g_shared = state;
}

AppState::AppState(AppStateDependencies dependencies, QObject *parent)
    : QObject(parent)
    , m_deps(std::move(dependencies))
{
    Q_ASSERT(m_deps.secrets);
    if (m_deps.applicationId.isEmpty()) {
        m_deps.applicationId = QString::fromUtf8(appinfo::applicationId);
    }
    if (m_deps.baseURL.isEmpty()) {
        m_deps.baseURL = KestrikClient::defaultBaseURL();
    }

    // The token provider starts empty: the secret store is first read by bootstrap().
    m_tokenProvider = std::make_shared<PersonalTokenProvider>(m_deps.applicationId, m_deps.secrets);
    m_settings = std::make_unique<SettingsStore>();
    m_draft = std::make_unique<TaskDraft>();

    m_uploadSession = m_deps.uploadSession ? m_deps.uploadSession
                                           : std::make_shared<HttpSession>(HttpSessionConfiguration::uploads());
    m_session = m_deps.session ? m_deps.session : std::make_shared<HttpSession>();
    KestrikClient::Options options;
    if (m_deps.sleeper) {
        options.sleeper = m_deps.sleeper;
    }
    m_client = KestrikClient::create(m_tokenProvider, m_session, m_uploadSession, m_deps.baseURL, options);
    m_hierarchy = std::make_unique<HierarchyStore>(m_client);
    m_myDay = std::make_unique<MyDayStore>(m_client, m_deps.clock);

    m_draft->setReminderLeadMinutes(m_settings->settings().defaultReminderLeadMinutes);

    m_notifications = m_deps.notifications ? m_deps.notifications
                                           : std::make_shared<NotificationScheduler>(NotificationScheduler::Dependencies{});

    BackgroundSubmitQueue::Dependencies queueDeps;
    queueDeps.settings = [settings = m_settings.get()] { return settings->settings(); };
    queueDeps.showBackgroundJobResult = [self = QPointer<AppState>(this)](BackgroundJobResult result) {
        if (self) {
            self->showBackgroundJobResult(result);
        }
    };
    // The badge callback is installed after construction, so it is looked up at each call.
    queueDeps.updateBadge = [self = QPointer<AppState>(this)] {
        if (self && self->m_updateBadge) {
            self->m_updateBadge();
        }
    };
    queueDeps.notifier = m_notifications;
    m_storageCredentials = std::make_shared<StorageCredentialStore>(m_deps.applicationId, m_deps.secrets);
    StorageServices storage = StorageServices::make(m_storageCredentials, m_session,
                                                    m_deps.storageEndpoints.value_or(StorageEndpoints::fromBuild()),
                                                    m_deps.googleOAuthClient.value_or(GoogleOAuthClient::fromBuild()));
    m_googleDriveAuth = storage.googleAuth;
    m_makeStorageProvider = m_deps.makeStorageProvider ? m_deps.makeStorageProvider
                                                        : StorageProviderRegistry::factory(std::move(storage));
    queueDeps.makeStorageProvider = m_makeStorageProvider;
    queueDeps.storedAuthorization = [provider = m_tokenProvider](std::int64_t accountID) {
        return provider->keychain(accountID).read();
    };
    queueDeps.sleeper = m_deps.sleeper;
    queueDeps.uploadQueue = m_deps.uploadQueue;
    m_submitQueue = std::make_unique<BackgroundSubmitQueue>(std::move(queueDeps));

    // A notification's Retry reports its result as a notification again. One whose job is
    // gone (retried already, or let go with its dismissed banner) says so instead of doing
    // nothing.
    m_notifications->setRetryHandler([self = QPointer<AppState>(this)](const QUuid &retryJobID) {
        if (!self) {
            return;
        }
        if (!self->m_submitQueue->failedJob(retryJobID)) {
            self->m_notifications->notifyRetryUnavailable(retryUnavailableText());
            return;
        }
        self->runRetry(retryJobID, {}, true, std::nullopt);
    });

    // The banner offers the signed-in account's results only, and a result only while its
    // job can still be retried.
    connect(this, &AppState::authStateChanged, this, &AppState::offerBackgroundJobResultsOfSignedInAccount);
    connect(m_submitQueue.get(), &BackgroundSubmitQueue::failedJobsChanged, this,
            &AppState::answerBackgroundJobResultIfItsJobIsGone);

    // A failed Create's reason is about the files the draft had then.
    connect(m_draft.get(), &TaskDraft::attachmentsChanged, this, [this] { setSubmitError(std::nullopt); });
    connect(m_draft.get(), &TaskDraft::attachmentsChanged, this, &AppState::letGoOfRecordingsLeftBehind);
    // A template's missing list no longer matters once another list is chosen.
    connect(this, &AppState::currentContextChanged, this, [this] { setTemplateListError(std::nullopt); });

    // activeWorkspaceID is derived; its inputs announce it.
    connect(this, &AppState::currentContextChanged, this, &AppState::noteActiveWorkspaceInputs);
    connect(m_settings.get(), &SettingsStore::settingsChanged, this, &AppState::noteActiveWorkspaceInputs);
    connect(m_hierarchy.get(), &HierarchyStore::workspacesChanged, this, &AppState::noteActiveWorkspaceInputs);
    m_lastActiveWorkspaceID = activeWorkspaceID();
}

AppState::~AppState()
{
    // Whatever still holds the scheduler (the quit's wait for the list, a job the quit cut
    // off), the reminders' list is on disk before the state goes, and nothing is left
    // writing it as the app ends.
    m_notifications->reminders().finishSaving();
    if (g_shared == this) {
        g_shared = nullptr;
    }
}

void AppState::setCustomValue(const CustomValue &value, const QString &fieldID)
{
    TaskDraft::CustomValues custom = m_draft->custom();
    if (value.isEmpty()) {
        if (custom.erase(fieldID) == 0) {
            return;
        }
    } else {
        custom.insert_or_assign(fieldID, value);
    }
    m_draft->setCustom(custom);
}

QString AppState::retryUnavailableText()
{
    return QStringLiteral("This submission can no longer be retried. It may have been retried already.");
}

std::optional<QString> AppState::activeWorkspaceID() const
{
    if (m_currentContext) {
        return m_currentContext->entry().workspaceID;
    }
    const AppSettings settings = m_settings->settings();
    if (settings.preferredWorkspaceID) {
        return settings.preferredWorkspaceID;
    }
    if (settings.lastLocation) {
        return settings.lastLocation->workspaceID;
    }
    if (!m_hierarchy->workspaces().empty()) {
        return m_hierarchy->workspaces().front().id;
    }
    return std::nullopt;
}

void AppState::noteActiveWorkspaceInputs()
{
    auto now = activeWorkspaceID();
    if (now != m_lastActiveWorkspaceID) {
        m_lastActiveWorkspaceID = std::move(now);
        Q_EMIT activeWorkspaceIDChanged();
    }
}

void AppState::setAuthState(const AuthState &value)
{
    Q_ASSERT(QThread::currentThread() == thread());
    if (value == m_authState) {
        return;
    }
    m_authState = value;
    Q_EMIT authStateChanged();
}

void AppState::setCurrentContext(std::shared_ptr<ListContext> value)
{
    m_currentContext = std::move(value);
    Q_EMIT currentContextChanged();
}

void AppState::setActiveTab(PopoverTab value)
{
    if (value == m_activeTab) {
        return;
    }
    m_activeTab = value;
    Q_EMIT activeTabChanged();
}

void AppState::setIsBulkMode(bool value)
{
    if (value == m_isBulkMode) {
        return;
    }
    m_isBulkMode = value;
    Q_EMIT isBulkModeChanged();
}

void AppState::setBulkLines(const QString &value)
{
    if (value == m_bulkLines) {
        return;
    }
    m_bulkLines = value;
    Q_EMIT bulkLinesChanged();
}

void AppState::setForegroundSubmit(const std::optional<ForegroundSubmitSession> &value)
{
    if (value == m_foregroundSubmit) {
        return;
    }
    m_foregroundSubmit = value;
    Q_EMIT foregroundSubmitChanged();
}

void AppState::setLastBackgroundJobResult(const std::optional<BackgroundJobResult> &value)
{
    if (value == m_lastBackgroundJobResult) {
        return;
    }
    m_lastBackgroundJobResult = value;
    Q_EMIT lastBackgroundJobResultChanged();
}

void AppState::showBackgroundJobResult(const BackgroundJobResult &result)
{
    // Said again of a job already offered (its notification, taken late, closed unanswered
    // too): the newer word takes the older one's place, so that the job is offered once.
    if (const std::optional<QUuid> retryJobID = result.retryJobID()) {
        if (m_lastBackgroundJobResult && m_lastBackgroundJobResult->retryJobID() == retryJobID) {
            setLastBackgroundJobResult(result);
            return;
        }
        for (BackgroundJobResult &waiting : m_waitingBackgroundJobResults) {
            if (waiting.retryJobID() == retryJobID) {
                waiting = result;
                return;
            }
        }
    }
    // A result that offers a retry stays until the user answers it: its Retry may be the
    // only copy of a task. A newer result waits behind it, and another account's waits
    // until that account is signed in again.
    const std::optional<QUuid> shownRetryJobID =
        m_lastBackgroundJobResult ? m_lastBackgroundJobResult->retryJobID() : std::nullopt;
    if (shownRetryJobID || !isOfSignedInAccount(result)) {
        m_waitingBackgroundJobResults.push_back(result);
        return;
    }
    setLastBackgroundJobResult(result);
}

void AppState::answerBackgroundJobResult()
{
    // The oldest waiting result of the signed-in account that offers a retry comes next;
    // one that offers none gives way to any newer one, as it would have on the banner. One
    // whose job was retried meanwhile (from its late notification) has nothing left to
    // offer. Another account's results keep their places.
    std::optional<BackgroundJobResult> next;
    for (auto waiting = m_waitingBackgroundJobResults.begin(); waiting != m_waitingBackgroundJobResults.end();) {
        if (!isOfSignedInAccount(*waiting)) {
            ++waiting;
            continue;
        }
        BackgroundJobResult result = std::move(*waiting);
        waiting = m_waitingBackgroundJobResults.erase(waiting);
        const std::optional<QUuid> retryJobID = result.retryJobID();
        if (!retryJobID) {
            next = std::move(result);
        } else if (m_submitQueue->failedJob(*retryJobID)) {
            next = std::move(result);
            break;
        }
    }
    setLastBackgroundJobResult(next);
}

void AppState::retryBackgroundJobResult()
{
    if (!m_lastBackgroundJobResult) {
        return;
    }
    const BackgroundJobResult shown = *m_lastBackgroundJobResult;
    // The queue runs the job on its own and reports the new outcome by notification. A job
    // retried meanwhile from its late notification is gone: that is said rather than
    // nothing done.
    if (const std::optional<QUuid> retryJobID = shown.retryJobID()) {
        if (m_submitQueue->failedJob(*retryJobID)) {
            runRetry(*retryJobID, PhaseCallback{}, true, std::nullopt);
        } else {
            m_notifications->notifyRetryUnavailable(retryUnavailableText());
        }
    }
    // Taking the job out of the queue moved the banner on already.
    if (m_lastBackgroundJobResult == shown) {
        answerBackgroundJobResult();
    }
}

void AppState::dismissBackgroundJobResult()
{
    if (!m_lastBackgroundJobResult) {
        return;
    }
    const BackgroundJobResult shown = *m_lastBackgroundJobResult;
    // Once its banner is gone nothing can reach a failed job again, so its record and its
    // file copies go with it.
    if (const std::optional<QUuid> retryJobID = shown.retryJobID()) {
        m_submitQueue->discardFailed(*retryJobID);
    }
    if (m_lastBackgroundJobResult == shown) {
        answerBackgroundJobResult();
    }
}

bool AppState::isOfSignedInAccount(const BackgroundJobResult &result) const
{
    if (!result.accountID) {
        return true;
    }
    return m_authState.isSignedIn() && m_authState.user()->id == *result.accountID;
}

void AppState::offerBackgroundJobResultsOfSignedInAccount()
{
    if (m_lastBackgroundJobResult && isOfSignedInAccount(*m_lastBackgroundJobResult)) {
        return;
    }
    // The result shown waits for its account, first in line as it was first on show.
    if (m_lastBackgroundJobResult) {
        m_waitingBackgroundJobResults.push_front(*m_lastBackgroundJobResult);
    }
    answerBackgroundJobResult();
}

void AppState::answerBackgroundJobResultIfItsJobIsGone()
{
    const std::optional<QUuid> retryJobID =
        m_lastBackgroundJobResult ? m_lastBackgroundJobResult->retryJobID() : std::nullopt;
    if (retryJobID && !m_submitQueue->failedJob(*retryJobID)) {
        answerBackgroundJobResult();
    }
}

void AppState::setPopoverController(PopoverControlling *value)
{
    m_popoverController = value;
    Q_EMIT popoverControllerChanged();
}

void AppState::setUpdateBadge(std::function<void()> value)
{
    m_updateBadge = std::move(value);
    Q_EMIT updateBadgeChanged();
}

void AppState::setScreenRecordingError(const std::optional<QString> &value)
{
    if (value == m_screenRecordingError) {
        return;
    }
    m_screenRecordingError = value;
    Q_EMIT screenRecordingErrorChanged();
}

void AppState::setSubmitError(const std::optional<QString> &value)
{
    if (value == m_submitError) {
        return;
    }
    m_submitError = value;
    Q_EMIT submitErrorChanged();
}

void AppState::setKeyringFailure(const std::optional<QString> &value)
{
    if (value == m_keyringFailure) {
        return;
    }
    m_keyringFailure = value;
    Q_EMIT keyringFailureChanged();
}

void AppState::setTemplateListError(const std::optional<QString> &value)
{
    if (value == m_templateListError) {
        return;
    }
    m_templateListError = value;
    Q_EMIT templateListErrorChanged();
}

void AppState::setShowScreenRecordingSetup(bool value)
{
    if (value == m_showScreenRecordingSetup) {
        return;
    }
    m_showScreenRecordingSetup = value;
    Q_EMIT showScreenRecordingSetupChanged();
}

void AppState::setPendingRecordingMode(const std::optional<ScreenRecordingStartMode> &value)
{
    if (value == m_pendingRecordingMode) {
        return;
    }
    m_pendingRecordingMode = value;
    Q_EMIT pendingRecordingModeChanged();
}

void AppState::setLastSignedInUserID(const std::optional<std::int64_t> &value)
{
    if (value == m_lastSignedInUserID) {
        return;
    }
    m_lastSignedInUserID = value;
    Q_EMIT lastSignedInUserIDChanged();
}

std::int64_t AppState::advanceAuthValidation()
{
    const auto generation = m_authValidation.advance();
    Q_EMIT authValidationChanged();
    return generation;
}

} // namespace kestrik
