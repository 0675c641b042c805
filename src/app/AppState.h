#pragma once

#include "api/HttpSession.h"
#include "api/KestrikClient.h"
#include "api/Sleeper.h"
#include "app/AuthState.h"
#include "app/PopoverControlling.h"
#include "app/PopoverTab.h"
#include "auth/AuthValidationGeneration.h"
#include "auth/PersonalTokenProvider.h"
#include "features/capture/BackgroundJobResult.h"
#include "features/capture/BackgroundSubmitQueue.h"
#include "features/capture/DraftCapture.h"
#include "features/capture/ForegroundSubmitSession.h"
#include "features/capture/HierarchyStore.h"
#include "features/capture/ListContext.h"
#include "features/capture/ListEntry.h"
#include "features/capture/TaskDraft.h"
#include "features/storage/StorageProviderRegistry.h"
#include "features/capture/attachments/screenrecording/RecordingConfiguration.h"
#include "features/capture/attachments/screenrecording/ScreenRecordingCoordinating.h"
#include "features/capture/attachments/screenrecording/ScreenRecordingStartMode.h"
#include "features/myday/MyDayStore.h"
#include "features/reminders/NotificationScheduler.h"
#include "features/templates/TaskTemplate.h"
#include "platform/SecretStore.h"
#include "support/CancellationToken.h"
#include "support/settings/SettingsStore.h"

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>
#include <QUuid>

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <variant>
#include <vector>

namespace kestrik {

class AttachmentUploadQueue;
class SubmissionsAtQuit;

// What the central state is built from. The application passes the desktop's services;
// tests pass an in-memory secret store, the loopback fake's address and doubles of the
// neighbours. Nothing here is touched during construction: the secret store is first read
// by bootstrap(), the network first used by a validation.
struct AppStateDependencies
{
    // Where the personal tokens live. Required.
    std::shared_ptr<platform::SecretStore> secrets;
    // Service name of the token items; the build's application id when empty.
    QString applicationId;
    // The API root; the build's when empty.
    QUrl baseURL;
    // The transport of ordinary requests and of attachment uploads; made when absent.
    std::shared_ptr<HttpSession> session;
    std::shared_ptr<HttpSession> uploadSession;
    // Waits of the clients (rate limits, upload back-off); the real one when absent.
    std::shared_ptr<Sleeper> sleeper;
    // The local notifications (submission results, reminders, their actions); when absent,
    // one without a notification service, so results fall back to the popover's banner and
    // reminders are dropped. The state installs its Retry action.
    std::shared_ptr<NotificationScheduler> notifications;
    // The clock the Tasks tab counts "today" on; the system's when it has none.
    WallClock clock;
    // External attachment stores; the registry's when empty.
    StorageProviderFactory makeStorageProvider;
    // Where the registry's stores and the Google sign-in send; the build's when absent.
    std::optional<StorageEndpoints> storageEndpoints;
    // The OAuth client the Google sign-in uses; the build's when absent.
    std::optional<GoogleOAuthClient> googleOAuthClient;
    // The upload queue of the submission jobs; the process's shared one when null.
    AttachmentUploadQueue *uploadQueue = nullptr;
    // The screen-recording coordinator; must outlive the state. Recording requests do
    // nothing while none is set.
    ScreenRecordingCoordinating *recordingCoordinator = nullptr;
};

// The one application state: owns the long-lived stores (token provider, client,
// settings, list hierarchy, draft, My Day, submission queue) and the view state the
// popover, the composer, the status item and the settings window share.
//
// Equatable properties announce only a real change; the list context, the My Day store,
// the popover controller and the badge callback announce every assignment. Main thread
// only. The operations live in files by concern: accounts (AppStateAccounts.cpp), list
// selection and submission (AppStateSubmission.cpp), templates and the recording hand-off
// (AppStateTemplates.cpp), screenshots and recordings into the draft (AppStateCaptures.cpp).
class AppState : public QObject
{
    Q_OBJECT
    Q_PROPERTY(kestrik::AuthState authState READ authState WRITE setAuthState NOTIFY authStateChanged)
    Q_PROPERTY(kestrik::ListContext *currentContext READ currentContext NOTIFY currentContextChanged)
    Q_PROPERTY(kestrik::PopoverTab activeTab READ activeTab WRITE setActiveTab NOTIFY activeTabChanged)
    Q_PROPERTY(kestrik::MyDayStore *myDay READ myDay CONSTANT)
    Q_PROPERTY(bool isBulkMode READ isBulkMode WRITE setIsBulkMode NOTIFY isBulkModeChanged)
    Q_PROPERTY(QString bulkLines READ bulkLines WRITE setBulkLines NOTIFY bulkLinesChanged)
    Q_PROPERTY(std::optional<kestrik::ForegroundSubmitSession> foregroundSubmit READ foregroundSubmit WRITE
                   setForegroundSubmit NOTIFY foregroundSubmitChanged)
    Q_PROPERTY(std::optional<kestrik::BackgroundJobResult> lastBackgroundJobResult READ lastBackgroundJobResult WRITE
                   setLastBackgroundJobResult NOTIFY lastBackgroundJobResultChanged)
    Q_PROPERTY(std::optional<QString> screenRecordingError READ screenRecordingError WRITE setScreenRecordingError
                   NOTIFY screenRecordingErrorChanged)
    Q_PROPERTY(std::optional<QString> submitError READ submitError WRITE setSubmitError NOTIFY submitErrorChanged)
    Q_PROPERTY(std::optional<QString> templateListError READ templateListError WRITE setTemplateListError NOTIFY
                   templateListErrorChanged)
    Q_PROPERTY(bool showScreenRecordingSetup READ showScreenRecordingSetup WRITE setShowScreenRecordingSetup NOTIFY
                   showScreenRecordingSetupChanged)
    Q_PROPERTY(std::optional<QString> activeWorkspaceID READ activeWorkspaceID NOTIFY activeWorkspaceIDChanged)
    Q_PROPERTY(std::optional<QString> keyringFailure READ keyringFailure NOTIFY keyringFailureChanged)

public:
    explicit AppState(AppStateDependencies dependencies, QObject *parent = nullptr);
    ~AppState() override;

    // The process's instance, made by the application at start and installed with
    // setShared(). Null before that and after it is destroyed.
    static AppState *shared();
    static void setShared(AppState *state);

    // --- Owned stores (fixed for the state's life) ---
    [[nodiscard]] const std::shared_ptr<PersonalTokenProvider> &tokenProvider() const { return m_tokenProvider; }
    [[nodiscard]] const std::shared_ptr<KestrikClient> &client() const { return m_client; }
    [[nodiscard]] SettingsStore &settings() const { return *m_settings; }
    [[nodiscard]] HierarchyStore &hierarchy() const { return *m_hierarchy; }
    [[nodiscard]] TaskDraft &draft() const { return *m_draft; }
    [[nodiscard]] BackgroundSubmitQueue &submitQueue() const { return *m_submitQueue; }
    // The user's open tasks of the active workspace and the badge's due count.
    [[nodiscard]] MyDayStore *myDay() const { return m_myDay.get(); }
    [[nodiscard]] NotificationScheduler &notifications() const { return *m_notifications; }
    // The external stores' secrets (R2 keys, Google tokens).
    [[nodiscard]] const std::shared_ptr<StorageCredentialStore> &storageCredentials() const
    {
        return m_storageCredentials;
    }
    // The Google sign-in of the Drive store (connect, cancel, disconnect).
    [[nodiscard]] const std::shared_ptr<GoogleDriveAuthManager> &googleDriveAuth() const { return m_googleDriveAuth; }
    // A new external store for `settings`, as the submissions make them; null for the
    // service's own attachments.
    [[nodiscard]] std::shared_ptr<ExternalStorageProvider> makeStorageProvider(const AppSettings &settings) const
    {
        return m_makeStorageProvider ? m_makeStorageProvider(settings) : nullptr;
    }

    // --- Observed view state ---
    [[nodiscard]] const AuthState &authState() const { return m_authState; }
    void setAuthState(const AuthState &value);

    // The selected list's context; null before the first selection and after an account
    // change.
    [[nodiscard]] ListContext *currentContext() const { return m_currentContext.get(); }
    [[nodiscard]] const std::shared_ptr<ListContext> &currentContextShared() const { return m_currentContext; }
    void setCurrentContext(std::shared_ptr<ListContext> value);

    [[nodiscard]] PopoverTab activeTab() const { return m_activeTab; }
    void setActiveTab(PopoverTab value);

    [[nodiscard]] bool isBulkMode() const { return m_isBulkMode; }
    void setIsBulkMode(bool value);
    [[nodiscard]] const QString &bulkLines() const { return m_bulkLines; }
    void setBulkLines(const QString &value);

    [[nodiscard]] const std::optional<ForegroundSubmitSession> &foregroundSubmit() const { return m_foregroundSubmit; }
    void setForegroundSubmit(const std::optional<ForegroundSubmitSession> &value);

    [[nodiscard]] const std::optional<BackgroundJobResult> &lastBackgroundJobResult() const
    {
        return m_lastBackgroundJobResult;
    }
    void setLastBackgroundJobResult(const std::optional<BackgroundJobResult> &value);
    // A background result whose notification was not delivered, or closed unanswered: it
    // becomes the banner, except that a banner that offers a Retry stays until the user
    // answers it (its failed job may be offered nowhere else): the newer result waits behind
    // it, in order. A result shows only while its account is the one signed in, and waits
    // meanwhile; a newer word on a job already offered takes the older one's place.
    void showBackgroundJobResult(const BackgroundJobResult &result);
    // The banner was answered (its Retry or dismiss button, or its job retried or let go
    // elsewhere): the oldest result of the signed-in account waiting behind it takes its
    // place, or the banner goes.
    void answerBackgroundJobResult();
    // The banner's Retry: its failed job runs again, reporting by notification (one whose
    // job is gone says so), and the banner is answered.
    void retryBackgroundJobResult();
    // The banner's dismiss: its failed job goes with its file copies, and the banner is
    // answered.
    void dismissBackgroundJobResult();

    // Not owned: the shell installs itself once and lives as long as the state.
    [[nodiscard]] PopoverControlling *popoverController() const { return m_popoverController; }
    void setPopoverController(PopoverControlling *value);

    [[nodiscard]] const std::function<void()> &updateBadge() const { return m_updateBadge; }
    void setUpdateBadge(std::function<void()> value);

    [[nodiscard]] const std::optional<QString> &screenRecordingError() const { return m_screenRecordingError; }
    void setScreenRecordingError(const std::optional<QString> &value);
    // Why the last Create sent nothing (an attachment could not be copied for the job);
    // cleared by the next Create and whenever the draft's files change.
    [[nodiscard]] const std::optional<QString> &submitError() const { return m_submitError; }
    void setSubmitError(const std::optional<QString> &value);
    // Why the last template applied left the selected list as it was: no workspace holds
    // its pinned list. Cleared by the next template, a change of list and a new task.
    [[nodiscard]] const std::optional<QString> &templateListError() const { return m_templateListError; }
    void setTemplateListError(const std::optional<QString> &value);
    // Why the active account's token could not be read from the desktop keyring: it stayed
    // locked ("The desktop keyring is locked."), or the keyring can't be reached. Nobody is
    // signed in meanwhile, but the account stays stored and active, since its token is
    // there: the popover says so and offers "Try again" rather than asking for a token.
    // None once a token was read, or when there is none to read.
    [[nodiscard]] const std::optional<QString> &keyringFailure() const { return m_keyringFailure; }
    [[nodiscard]] bool showScreenRecordingSetup() const { return m_showScreenRecordingSetup; }
    void setShowScreenRecordingSetup(bool value);

    // The mode of a requested recording, kept until its setup is confirmed or cancelled.
    [[nodiscard]] const std::optional<ScreenRecordingStartMode> &pendingRecordingMode() const
    {
        return m_pendingRecordingMode;
    }
    // The generation of token validations; a validation that finds it changed stops.
    [[nodiscard]] const AuthValidationGeneration &authValidation() const { return m_authValidation; }
    [[nodiscard]] const std::optional<std::int64_t> &lastSignedInUserID() const { return m_lastSignedInUserID; }

    // The workspace the popover, the Tasks tab and the due count work in: the selected
    // list's, else the preferred one, else the remembered list's, else the first loaded.
    [[nodiscard]] std::optional<QString> activeWorkspaceID() const;

    // --- Accounts (AppStateAccounts.cpp) ---

    // Reads the stored token of the active account from the keyring and checks it, both in
    // the background. Called once at launch; returns at once.
    void bootstrap();
    // "Try again" after the keyring could not be read: reads the active account's token
    // again (a locked keyring asks to be unlocked) and checks it. Returns when the check
    // has ended.
    QCoro::Task<void> retryStoredToken();
    // Checks a pasted token, stores it and makes its account the active one. Gives the
    // text to show beside the token field, or none once its account is the one signed in:
    // a check of the switch that fails, or that a newer sign-in or switch overtakes, is no
    // success.
    QCoro::Task<std::optional<QString>> signIn(QString token);
    // Moves to a stored account and checks its token; returns when the check has ended.
    QCoro::Task<void> switchAccount(std::int64_t userID, bool force);
    // Forgets a stored account; removing the active one moves to the next or signs out.
    QCoro::Task<void> removeAccount(std::int64_t userID);
    // Forgets the current account and leaves nobody signed in.
    void signOut();

    // --- List selection and submission (AppStateSubmission.cpp) ---

    void selectLocation(const ListEntry &entry);
    // A list the user picks in the location picker: selected as above, and from then on the
    // draft's is no longer its template's list, should that still be looked up: a task sent
    // from it goes at once to the list picked, with what the composer shows, and the
    // look-up's end changes nothing of the draft or of the list shown.
    void pickLocation(const ListEntry &entry);
    void submitDraft();
    void backgroundActiveSubmit();
    void dismissForegroundSubmit();
    // The one rule of every way to the next task (the tray icon, "New Task", the compose
    // and capture shortcuts, "Record Screen…", a key typed on a result): on the "Create"
    // tab, a result whose task was created and that leaves nothing to retry ends as "Done"
    // does, so that the composer comes back empty for the new task. A failure, a running
    // job and a result that still offers a retry stay. Gives whether a result ended.
    bool dismissFinishedSubmit();
    // Keys typed on a finished result are the next task's: a created task's result ends as
    // above, and a result that still offers a retry (a task with failed uploads, failed
    // lines, a task that could not be created) ends too, leaving its retry to the banner,
    // as for a job sent to the background (behind any other retry the banner offers). A
    // result with nothing to retry but the failed draft itself stays. Gives whether a
    // result ended.
    bool setFinishedSubmitAside();
    // The next task's draft: empty, single-task mode, and holding what was kept for it
    // (keptCaptures()) once no submission is on show. Every way to the next task ends here.
    void resetDraftForNewTask();
    void retryForegroundSubmit(const QUuid &retryJobID);
    // "Back to editing" on a failed creation: the composer comes back with what was sent,
    // joined by the captures kept meanwhile. The failed job the result offered goes with its
    // file copies: nothing offers its retry once the result is gone, and sending the draft
    // again makes a new job.
    void backToEditing();

    // --- The quit (AppStateSubmission.cpp) ---

    // What the app's quit waits for. At the first call the quit begins: every task already on
    // its way (sent to the background, or on show) is waited for; every task that still waits
    // for its template's list goes now, as a look-up that failed would send it (to the
    // template's list when it is known by then), and so does every task sent from then on, at
    // once; each one's result is told by notification and in the session's log,
    // offering nothing the ended app would have to run, as notifications shown before offer
    // nothing from then on; the reminders' list is written. Gives what completes once each
    // task sent at the quit has been answered and its result told (or, once `deadline` is
    // cancelled, named in a notification of its own), nothing is on its way to the reminders'
    // file and the desktop has answered for the notifications shown again without their
    // buttons; none when nothing is under way. Asked again, it
    // gives what was begun since (a task sent, a reminder set while the quit holds); the
    // deadline is the first call's.
    std::optional<QCoro::Task<void>> quitWork(CancellationToken deadline);

    // --- Custom values (AppState.cpp) ---

    // The one way the chips write a custom field's value into the draft: a value that says
    // nothing (CustomValue::isEmpty) removes the field's entry instead of being stored, so
    // a missing entry and an empty value mean the same to every reader.
    void setCustomValue(const CustomValue &value, const QString &fieldID);

    // --- Templates and the recording hand-off (AppStateTemplates.cpp) ---

    QCoro::Task<void> applyTemplate(TaskTemplate taskTemplate);
    void saveCurrentAsTemplate(const QString &name);
    void startScreenRecording(const ScreenRecordingStartMode &mode);
    void confirmScreenRecordingSetup(const RecordingConfiguration &configuration);
    void cancelScreenRecordingSetup();

    // --- Screenshots and recordings into the draft (AppStateCaptures.cpp) ---

    // Puts a screenshot or a finished recording into the task it was taken for. One that
    // begins a new task brings the "Create" tab, where a finished result with nothing left
    // to retry gives way, and starts a fresh draft holding it, with its template; one added
    // to the draft goes after its attachments. While a submission stays on show, the draft
    // behind it still holds what was sent: the capture is kept for the next task instead
    // (keptCaptures()) and comes with it however the submission ends. Completes once the
    // draft holds it with its template's values.
    QCoro::Task<void> takeCapture(DraftCapture capture);
    // Files and images pasted into the popover, as one change: added to the draft, or, while a
    // submission stays on show, kept for the next task as captures are.
    void takePastedFiles(const TaskDraft::Attachments &files);
    // What waits for the next task while a submission is on show, in the order it was
    // taken.
    [[nodiscard]] const std::vector<DraftCapture> &keptCaptures() const { return m_keptCaptures; }
    // The recordings staged for the draft behind the submission on show whose job took its
    // own copies of them (to send, to keep for a retry): the draft's are then not the task's
    // only ones. None when nothing was sent, or for a bulk job, which sends no files.
    [[nodiscard]] QStringList recordingsTakenBySubmission() const;

    // The text shown when a retry finds its job gone (retried elsewhere meanwhile).
    static QString retryUnavailableText();
    // The text of a sign-in that another sign-in or account switch overtook.
    static QString signInInterruptedText();

Q_SIGNALS:
    void authStateChanged();
    void currentContextChanged();
    void activeTabChanged();
    void isBulkModeChanged();
    void bulkLinesChanged();
    void foregroundSubmitChanged();
    void lastBackgroundJobResultChanged();
    void popoverControllerChanged();
    void updateBadgeChanged();
    void screenRecordingErrorChanged();
    void submitErrorChanged();
    void templateListErrorChanged();
    void showScreenRecordingSetupChanged();
    void pendingRecordingModeChanged();
    // A recording joined the draft and the popover is back: the keyboard goes to the
    // composer's name, whatever had it before the recording.
    void recordingAttached();
    void keptCapturesChanged();
    void authValidationChanged();
    void lastSignedInUserIDChanged();
    void activeWorkspaceIDChanged();
    void keyringFailureChanged();

private:
    void setPendingRecordingMode(const std::optional<ScreenRecordingStartMode> &value);
    void setLastSignedInUserID(const std::optional<std::int64_t> &value);
    std::int64_t advanceAuthValidation();
    void noteActiveWorkspaceInputs();

    // Accounts. A check gives the text of its failure, none when it signed the user in.
    QCoro::Task<std::optional<QString>> validateAndLoad(std::int64_t generation);
    // Reads the active account's stored token and checks it when there is one (the launch
    // and "Try again").
    QCoro::Task<void> checkStoredToken();
    // Reads the token of `userID` (or the legacy one) on the keyring's queue and makes it
    // active, unless a newer account change overtook the read. A keyring that could not be
    // read leaves nobody signed in, and keyringFailure() says why.
    enum class TokenRead { read, overtaken, unreadable };
    QCoro::Task<TokenRead> readStoredToken(std::optional<std::int64_t> userID, std::int64_t generation);
    void setKeyringFailure(const std::optional<QString> &value);
    // Makes `userID` the active account and checks its token (a switch without the stash).
    QCoro::Task<std::optional<QString>> enterAccount(std::int64_t userID);
    void upsertAccount(const KSUser &user);
    void stashActiveAccountNavigation();
    void restoreAccountNavigation(std::int64_t userID);
    QCoro::Task<void> restoreLastLocation(std::int64_t generation);
    void forgetAccount(std::int64_t userID);
    void clearAccountViewState();
    [[nodiscard]] std::optional<std::int64_t> currentAccountID() const;

    // The banner.
    [[nodiscard]] bool isOfSignedInAccount(const BackgroundJobResult &result) const;
    // After a sign-in, a switch or a sign-out: the banner shows the signed-in account's
    // results only; another's waits, first in line, until its account is back.
    void offerBackgroundJobResultsOfSignedInAccount();
    // A banner whose job was retried or let go elsewhere has nothing left to offer.
    void answerBackgroundJobResultIfItsJobIsGone();

    // Submission.
    PhaseCallback makePhaseHandler(const QUuid &jobID);
    void applyPhase(const QUuid &jobID, const ForegroundSubmitPhase &phase);

    // A submission sent while its draft's template's list was still being looked up: the
    // task is the template's, so it waits, frozen, for the look-up to end. Its list and
    // its request are settled then.
    struct WaitingSubmission
    {
        using Job = std::variant<SubmitJobPayload, BulkSubmitJobPayload>;

        QUuid jobID;
        // The draft turn of the look-up it waits for.
        std::uint64_t lookUpTurn = 0;
        // The frozen job: its name or lines and its private file copies.
        Job job;
        // The draft's values as they were sent.
        std::unique_ptr<TaskDraft> values;
        std::set<DefaultField> visibleFields;
        // The list the composer showed when it was sent.
        std::shared_ptr<ListContext> listShown;
        // The account it was sent from.
        std::optional<std::int64_t> accountID;
        // The template whose list it waits for.
        TaskTemplate taskTemplate;

        // The job for `listID`, its request built from `values`, holding only the custom
        // values `listFields` take when they are known.
        [[nodiscard]] Job jobFor(const QString &listID,
                                 const std::optional<std::vector<CustomField>> &listFields) const;
        // Leaves out of `values` what the list shown cannot take: a status it lacks.
        void fitToTheListShown();
    };
    // The look-up ended: the waiting submission goes to the template's list with the
    // template's values when it was found, else to the list shown without what that list
    // cannot take, its result saying why (`note`).
    void sendWaitingSubmission(WaitingSubmission waiting, const std::optional<ListEntry> &templateList,
                               const std::optional<QString> &note);
    // Sent at once while the app quits, wherever the template's list stands, and waited for
    // by the quit.
    void sendWaitingSubmissionForQuit(WaitingSubmission waiting);
    QCoro::Task<void> quitWorkDone();
    // Runs the failed job `retryJobID` again (BackgroundSubmitQueue::retry); while the app
    // quits, the run goes with the quit.
    void runRetry(const QUuid &retryJobID, PhaseCallback onPhase, bool forceNotify, std::optional<QUuid> jobID);
    // The account changed while they waited: nothing is sent, and each ends as a failed
    // creation for the list shown, kept for a retry under the account it was sent from.
    void endWaitingSubmissionsUnsent();
    void endWaitingSubmissionUnsent(WaitingSubmission waiting);
    // Why a template's task goes to the list shown: its list is in no workspace, or some
    // workspace could not be searched.
    static QString templateListNote(const TaskTemplate &taskTemplate, bool searchedEverywhere);

    // Captures. The kept ones go into the draft once no submission is on show, as their
    // roads would have put them there one after the other, except that each keeps the ones
    // before it.
    QCoro::Task<void> handOverKeptCaptures();
    std::vector<DraftCapture> takeKeptCaptures();
    // Forgets the kept captures and removes their private copies, which nothing else holds;
    // so too for the captures whose template's list is still being looked up, unless the
    // draft still holds them.
    void discardKeptCaptures();
    // Removes the recordings staged for the draft that it no longer holds (sent, removed, or
    // gone with a draft begun afresh) unless they are kept for the next task: nothing else
    // would send them, and the next start would take them for recordings a run left unsaved.
    void letGoOfRecordingsLeftBehind();

    // Recording.
    void applyRecordedAttachment(const StagedAttachment &attachment, const ScreenRecordingStartMode &mode);
    void showPopoverIfPossible();

    AppStateDependencies m_deps;
    std::shared_ptr<PersonalTokenProvider> m_tokenProvider;
    std::unique_ptr<SettingsStore> m_settings;
    std::unique_ptr<TaskDraft> m_draft;
    std::shared_ptr<HttpSession> m_session;
    std::shared_ptr<HttpSession> m_uploadSession;
    std::shared_ptr<KestrikClient> m_client;
    std::unique_ptr<HierarchyStore> m_hierarchy;
    std::unique_ptr<MyDayStore> m_myDay;
    std::shared_ptr<NotificationScheduler> m_notifications;
    std::shared_ptr<StorageCredentialStore> m_storageCredentials;
    std::shared_ptr<GoogleDriveAuthManager> m_googleDriveAuth;
    StorageProviderFactory m_makeStorageProvider;
    std::unique_ptr<BackgroundSubmitQueue> m_submitQueue;

    AuthState m_authState;
    std::shared_ptr<ListContext> m_currentContext;
    PopoverTab m_activeTab = PopoverTab::compose;
    bool m_isBulkMode = false;
    QString m_bulkLines;
    std::optional<ForegroundSubmitSession> m_foregroundSubmit;
    std::optional<BackgroundJobResult> m_lastBackgroundJobResult;
    // Results that came while the banner offered a retry not yet answered, or while
    // another account was signed in, oldest first.
    std::deque<BackgroundJobResult> m_waitingBackgroundJobResults;
    PopoverControlling *m_popoverController = nullptr;
    std::function<void()> m_updateBadge;
    std::optional<QString> m_screenRecordingError;
    std::optional<QString> m_submitError;
    std::optional<QString> m_templateListError;
    std::optional<QString> m_keyringFailure;
    bool m_showScreenRecordingSetup = false;
    std::optional<ScreenRecordingStartMode> m_pendingRecordingMode;
    std::vector<DraftCapture> m_keptCaptures;
    // Handed over to the draft with a template whose list is still being looked up.
    std::vector<DraftCapture> m_capturesAwaitingList;
    // The draft's staged recordings, as its attachments last were.
    QStringList m_draftRecordings;
    // The draft turn whose template's list is being looked up, with that template, while it
    // is: a submission of that draft waits for it.
    struct TemplateListLookUp
    {
        std::uint64_t turn = 0;
        TaskTemplate taskTemplate;
    };
    std::optional<TemplateListLookUp> m_templateListLookUp;
    // Every task that waits for its template's list, each for its own look-up, in the order
    // they were sent.
    std::vector<WaitingSubmission> m_waitingSubmissions;
    // The tasks sent while the app quits; none before the quit begins.
    QPointer<SubmissionsAtQuit> m_submissionsAtQuit;
    AuthValidationGeneration m_authValidation;
    std::optional<std::int64_t> m_lastSignedInUserID;

    std::optional<QString> m_lastActiveWorkspaceID;
    // Advanced whenever the draft is sent (but for a task that waits for its template's
    // list, which the look-up then sends), begun afresh (a template applied, a new task) or
    // given a list the user picked while its template's was looked up, so that a template's
    // list look-up that ends later knows the draft it filled has moved on: the list then
    // stays as the user last saw it, and the next task gets none of the template's values.
    // An account change is told by the validation's generation.
    std::uint64_t m_draftTurns = 0;
};

} // namespace kestrik
