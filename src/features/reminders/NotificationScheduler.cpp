/*
 * Posts desktop notifications for submission results and due reminders, and carries out what the
 * user picks on them. The notify functions word a Content and hand it to post(), which delivers it
 * and reports back through the callback; reminders come from m_reminders and join at
 * deliverImmediately(). What a button needs travels in userInfo, which handleResponse() passes to
 * the chosen action. Coroutines that use members after a co_await hold a QPointer and test it
 * first, as the scheduler can be deleted meanwhile. registerCategories() has to run before a
 * notification with a category is posted, or its buttons are missing.
 */
#include "features/reminders/NotificationScheduler.h"

#include "support/AppDataFolder.h"
#include "support/AppError.h"
#include "support/CancellationToken.h"
#include "support/SessionLog.h"
#include "support/Uuid.h"
#include "support/WebAddress.h"

#include <QCoroSignal>
#include <QPointer>
#include <QThread>

#include <utility>

namespace kestrik {

namespace {

using platform::NotificationAction;
using platform::NotificationCenter;
using platform::NotificationRequest;

const QString openTitle = QStringLiteral("Open in Kestrik");

QString counted(int count, const QString &one, const QString &many)
{
    return QString::number(count) + QLatin1Char(' ') + (count == 1 ? one : many);
}

// A result's note goes on a line of its own under what the result says.
QString withNote(const QString &body, const std::optional<QString> &note)
{
    return note ? body + QLatin1Char('\n') + *note : body;
}

// "KestrikBar: <title> — <body>", each line of the body joined as a phrase.
QString logLineOf(const QString &title, const QString &body)
{
    QString line = QStringLiteral("KestrikBar: ") + title;
    if (!body.isEmpty()) {
        line += QStringLiteral(" — ") + QString(body).replace(QLatin1Char('\n'), QStringLiteral(" — "));
    }
    return line;
}

QString newRequestIdentifier()
{
    // Has to be unique, as m_awaitingAnswer finds a result's callback by it when the notification
    // closes.
    return QStringLiteral("kestrikbar-") + newUuidString();
}

// Taking the pointer by value keeps the center alive while the question is pending, even if the
// scheduler goes. Without a center the answer is no.
QCoro::Task<bool> askCenter(std::shared_ptr<NotificationCenter> center)
{
    if (!center) {
        co_return false;
    }
    co_return co_await center->isAuthorized();
}

// A result's delivery answer, given once: by the service, or by the end of the wait for it,
// whichever comes first.
class DeliveryAnswer
{
public:
    explicit DeliveryAnswer(SubmissionNotifier::DeliveryCallback callback)
        : m_callback(std::move(callback))
    {
    }

    void give(bool delivered)
    {
        if (!m_callback) {
            return;
        }
        // Taken out and cleared before the call, so that a give() made from within the callback
        // finds nothing left to call. The explicit null is needed because a moved-from
        // std::function is not guaranteed to be empty.
        const SubmissionNotifier::DeliveryCallback callback = std::move(m_callback);
        m_callback = nullptr;
        callback(delivered);
    }

private:
    SubmissionNotifier::DeliveryCallback m_callback;
};

// Runs `then` once `wait` has passed, unless `cancelled` is cancelled first.
QCoro::Task<void> afterWait(std::shared_ptr<Sleeper> sleeper, std::chrono::milliseconds wait,
                            CancellationToken cancelled, std::function<void()> then)
{
    // Cancelling is the ordinary end of a wait that is no longer needed, so it ends the coroutine
    // quietly instead of leaving an exception in a task nobody awaits.
    try {
        co_await sleeper->sleep(wait, cancelled);
    } catch (const CancelledError &) {
        co_return;
    }
    then();
}

std::optional<QString> valueOf(const std::map<QString, QString> &userInfo, const QString &key)
{
    const auto found = userInfo.find(key);
    if (found == userInfo.end()) {
        return std::nullopt;
    }
    return found->second;
}

} // namespace

QString NotificationScheduler::defaultRemindersFile()
{
    return AppDataFolder::filePath(QStringLiteral("reminders.json"));
}

// Members are initialized in the order of their declaration, so m_deps has to be declared before
// m_reminders, whose arguments are read from it.
NotificationScheduler::NotificationScheduler(Dependencies dependencies, QObject *parent)
    : QObject(parent)
    , m_deps(std::move(dependencies))
    , m_reminders(m_deps.remindersFile.isEmpty() ? defaultRemindersFile() : m_deps.remindersFile,
                  m_deps.clock, [this](PendingReminder reminder) { return deliverReminder(std::move(reminder)); })
{
    // A clock, sleeper or log left out is replaced by a default. The center, copyText and openURL
    // may stay empty and are tested where they are used.
    if (!m_deps.clock.now) {
        m_deps.clock = WallClock::system();
    }
    if (!m_deps.sleeper) {
        m_deps.sleeper = Sleeper::system();
    }
    if (!m_deps.log) {
        m_deps.log = writeToSessionLog;
    }
    // Passed on only if no reminder is still waiting for the permission answer, as m_reminders
    // knows nothing of those yet.
    connect(&m_reminders, &ReminderScheduler::saved, this, [this] {
        if (!isSavingReminders()) {
            Q_EMIT remindersSavedChanged();
        }
    });
    if (m_deps.center) {
        connect(m_deps.center.get(), &NotificationCenter::responded, this, &NotificationScheduler::handleResponse);
        // Reminders the desktop could not take when they fell due come now.
        connect(m_deps.center.get(), &NotificationCenter::serviceAppeared, this,
                [this] { m_reminders.retryUndelivered(); });
        // A retry that was offered only by a notification gone unanswered reached nobody.
        connect(m_deps.center.get(), &NotificationCenter::closed, this,
                [this](const QString &identifier, bool answered) {
                    // The entry is removed whether or not the notification was answered, so its
                    // callback runs at most once from here. An identifier without an entry, such
                    // as a reminder's, gives an empty node and is ignored.
                    auto awaiting = m_awaitingAnswer.extract(identifier);
                    if (!awaiting.empty() && !answered) {
                        awaiting.mapped()(false);
                    }
                });
    }
}

NotificationScheduler::~NotificationScheduler() = default;

void NotificationScheduler::registerCategories()
{
    const NotificationAction copyLink{copyLinkAction, QStringLiteral("Copy Link")};
    const NotificationAction openTask{openTaskAction, openTitle};
    const NotificationAction retry{retryAction, QStringLiteral("Retry")};
    // The open action is listed for notifications without a task link too; deliverImmediately()
    // leaves it out where the click's own action already offers the same.
    m_categories = {
        {taskCreatedCategory, {copyLink, openTask}},
        {taskUploadFailedCategory, {copyLink, openTask, retry}},
        {taskFailedCategory, {retry}},
        {bulkFailedCategory, {retry}},
    };
}

void NotificationScheduler::startReminders()
{
    m_reminders.start();
}

void NotificationScheduler::setRetryHandler(std::function<void(const QUuid &)> handler)
{
    // Until a handler is set, retry() ignores the button.
    m_retry = std::move(handler);
}

// Asks the center on each call and emits the signal only when the answer differs from the last
// one. The caller gets the answer even if the scheduler was deleted during the wait.
QCoro::Task<bool> NotificationScheduler::permission()
{
    QPointer<NotificationScheduler> self(this);
    const bool allowed = co_await askCenter(m_deps.center);
    if (self && m_serviceAvailable != allowed) {
        m_serviceAvailable = allowed;
        Q_EMIT serviceAvailableChanged();
    }
    co_return allowed;
}

void NotificationScheduler::requestNotificationPermissionIfNeeded()
{
    // The task is dropped on purpose: a QCoro task starts at once and runs on without its Task
    // object, and the outcome shows through serviceAvailableChanged().
    permission();
}

// --- Result notifications ----------------------------------------------------------------

void NotificationScheduler::notifyTaskCreated(const QString &taskName, const std::optional<QString> &taskURL,
                                              int attachmentFailures,
                                              const std::optional<QString> &attachmentFailureMessage,
                                              const std::optional<QUuid> &retryJobID,
                                              const std::optional<QString> &note, DeliveryCallback onDelivered)
{
    Content content{taskName, QStringLiteral("Task created"), taskCreatedCategory, {}};
    // Two failures without a message read "2 attachments failed to upload"; a message replaces
    // that whole sentence. The category changes along with the text, as only the other one has a
    // Retry button.
    if (attachmentFailures != 0) {
        content.body = attachmentFailureMessage.value_or(
            counted(attachmentFailures, QStringLiteral("attachment"), QStringLiteral("attachments"))
            + QStringLiteral(" failed to upload"));
        content.category = taskUploadFailedCategory;
    }
    content.body = withNote(content.body, note);
    if (taskURL) {
        content.userInfo[taskURLKey] = *taskURL;
    }
    // The presence of this key, not the category, is what makes post() treat the result as one
    // that offers a retry.
    if (retryJobID) {
        content.userInfo[retryJobIDKey] = uuidString(*retryJobID);
    }
    post(std::move(content), std::move(onDelivered));
}

void NotificationScheduler::notifyTaskCreateFailed(const QString &taskName, const QString &error,
                                                   const std::optional<QUuid> &retryJobID,
                                                   const std::optional<QString> &note, DeliveryCallback onDelivered)
{
    Content content{QStringLiteral("Couldn't create task"), withNote(taskName + QStringLiteral(": ") + error, note),
                    std::nullopt, {}};
    // Without a kept job (the app is quitting) there is nothing a Retry could send.
    if (retryJobID) {
        content.category = taskFailedCategory;
        content.userInfo[retryJobIDKey] = uuidString(*retryJobID);
    }
    post(std::move(content), std::move(onDelivered));
}

void NotificationScheduler::notifyBulkComplete(int createdCount, const std::vector<BulkFailure> &failures,
                                               const std::optional<QUuid> &retryJobID,
                                               const std::optional<QString> &note, DeliveryCallback onDelivered)
{
    const QString tasks = QStringLiteral("task");
    const QString tasksMany = QStringLiteral("tasks");
    Content content{counted(createdCount, tasks, tasksMany) + QStringLiteral(" created"),
                    QStringLiteral("All tasks created in Kestrik"), std::nullopt, {}};
    // The title keeps counting the created tasks and the body turns to the failed ones: 3 created
    // and 1 failed give "3 tasks created" above "1 task failed".
    if (!failures.empty()) {
        content.body = counted(static_cast<int>(failures.size()), tasks, tasksMany) + QStringLiteral(" failed");
        content.category = bulkFailedCategory;
    }
    content.body = withNote(content.body, note);
    if (retryJobID) {
        content.userInfo[retryJobIDKey] = uuidString(*retryJobID);
    }
    post(std::move(content), std::move(onDelivered));
}

void NotificationScheduler::notifyBulkCreateFailed(const QString &error, const std::optional<QUuid> &retryJobID,
                                                   const std::optional<QString> &note, DeliveryCallback onDelivered)
{
    Content content{QStringLiteral("Couldn't create tasks"), withNote(error, note), std::nullopt, {}};
    if (retryJobID) {
        content.category = bulkFailedCategory;
        content.userInfo[retryJobIDKey] = uuidString(*retryJobID);
    }
    post(std::move(content), std::move(onDelivered));
}

void NotificationScheduler::notifyCreationUnanswered(const QString &taskName, bool bulk,
                                                     const std::optional<QString> &note, DeliveryCallback onDelivered)
{
    // No category and no data are attached, so there is no Retry: the tasks may exist already, and
    // sending again could create them twice. arg() applies to the fixed sentence alone, so a "%1"
    // in the task name stays as it is.
    Content content{bulk ? QStringLiteral("Tasks may have been created") : QStringLiteral("Task may have been created"),
                    withNote(taskName
                                 + QStringLiteral(": KestrikBar quit before Kestrik answered. Look in Kestrik before "
                                                  "sending %1 again.")
                                       .arg(bulk ? QStringLiteral("them") : QStringLiteral("it")),
                             note),
                    std::nullopt,
                    {}};
    post(std::move(content), std::move(onDelivered));
}

void NotificationScheduler::notifyRetryUnavailable(const QString &text)
{
    // The empty callback means that nobody is told whether this notification was delivered.
    post(Content{QStringLiteral("Couldn't retry"), text, std::nullopt, {}}, {});
}

// Delivers one result and reports how that went. onDelivered can be called twice for a result with
// a retry: with true when the service takes it, then with false when the notification closes
// unanswered. Other results get a single answer.
QCoro::Task<void> NotificationScheduler::post(Content content, DeliveryCallback onDelivered)
{
    QPointer<NotificationScheduler> self(this);
    // Has to come before the test for a retry id below: with userInfo cleared, a result posted
    // while quitting gets no second answer.
    if (m_quitting) {
        // Every button and the click are run by the app, which is ending: none is offered.
        content.category.reset();
        content.userInfo.clear();
        m_deps.log(logLineOf(content.title, content.body));
    }
    // A result that offers a retry is reported once more should its notification close
    // unanswered.
    const DeliveryCallback whenUnanswered = content.userInfo.contains(retryJobIDKey) ? onDelivered : nullptr;
    // Shared because the wait and this coroutine can each outlast the other. The callback is moved
    // in here, so the copy for an unanswered notification has to be made before.
    const auto answer = std::make_shared<DeliveryAnswer>(std::move(onDelivered));
    // A service that holds its name but does not answer (stopped, or busy) counts as there,
    // and takes what it is sent only when it gets to it, if ever: the result is shown
    // elsewhere after a while, whatever the service does later.
    const CancellationToken answered;
    // Not awaited, so it runs beside the delivery. If the wait ends first, the callback gets false
    // and the give() calls further down do nothing.
    afterWait(m_deps.sleeper, resultDeliveryWait, answered, [answer] { answer->give(false); });
    const bool allowed = co_await askCenter(m_deps.center);
    // A deleted scheduler has to be caught here, before deliverImmediately() is called on it. The
    // caller still gets its answer, as `answer` belongs to this coroutine.
    if (!allowed || !self) {
        answered.cancel();
        answer->give(false);
        co_return;
    }
    // Made here rather than in deliverImmediately() because it is needed again as the key in
    // m_awaitingAnswer.
    const QString identifier = newRequestIdentifier();
    const bool taken = co_await deliverImmediately(std::move(content), identifier);
    answered.cancel();
    answer->give(taken);
    // A result the service did not take has already been answered with false and has no
    // notification that could close.
    if (taken && self && whenUnanswered) {
        m_awaitingAnswer.insert_or_assign(identifier, whenUnanswered);
    }
}

// The last step shared by results and reminders: turns a Content into a request and returns
// whether the center took it. It asks for no permission and sets no time limit; post() does both
// for results.
QCoro::Task<bool> NotificationScheduler::deliverImmediately(Content content, QString identifier)
{
    if (!m_deps.center) {
        co_return false;
    }
    NotificationRequest request;
    request.identifier = std::move(identifier);
    request.title = std::move(content.title);
    request.body = std::move(content.body);
    request.categoryIdentifier = content.category;
    // Desktops have no kinds of notification: each carries its buttons itself. A click on
    // a notification with a task opens the task; that action is its Open button too, as
    // desktops that list a notification's actions show the click's among them.
    const bool opens = content.userInfo.contains(taskURLKey);
    if (opens) {
        request.actions.push_back(NotificationAction{NotificationCenter::defaultActionIdentifier(), openTitle});
    }
    if (content.category) {
        const auto category = m_categories.find(*content.category);
        // A category that is not in the table adds no buttons, and the notification is sent all
        // the same.
        if (category != m_categories.end()) {
            for (const NotificationAction &action : category->second) {
                // An upload failure with a task link thus gets the click's Open action, then Copy
                // Link and Retry; without this test Open would be there twice.
                if (!opens || action.identifier != openTaskAction) {
                    request.actions.push_back(action);
                }
            }
        }
    }
    request.userInfo = std::move(content.userInfo);
    co_return co_await m_deps.center->add(std::move(request));
}

// --- Reminders -----------------------------------------------------------------------------

void NotificationScheduler::scheduleReminder(const QString &taskName, const std::optional<QString> &taskURL,
                                             PointInTime fireDate)
{
    scheduleReminder(taskName, taskURL, fireDate, {});
}

void NotificationScheduler::scheduleReminder(const QString &taskName, const std::optional<QString> &taskURL,
                                             PointInTime fireDate, ReminderScheduler::Unsaved unsaved)
{
    // A call from another thread is queued to the scheduler's own and starts over there, so the
    // reminder is made and counted on that thread. The QPointer guards against a scheduler deleted
    // before the queued call runs.
    if (QThread::currentThread() != thread()) {
        QPointer<NotificationScheduler> self(this);
        QMetaObject::invokeMethod(
            this,
            [self, taskName, taskURL, fireDate, unsaved = std::move(unsaved)] {
                if (self) {
                    self->scheduleReminder(taskName, taskURL, fireDate, unsaved);
                }
            },
            Qt::QueuedConnection);
        return;
    }
    keepReminder(PendingReminder::make(taskName, taskURL, fireDate.toDateTime(), m_deps.clock.zone()),
                 std::move(unsaved));
}

QCoro::Task<void> NotificationScheduler::keepReminder(PendingReminder reminder, ReminderScheduler::Unsaved unsaved)
{
    QPointer<NotificationScheduler> self(this);
    // Counted before the first co_await, so that isSavingReminders() is true while the reminder
    // waits for permission and m_reminders has not seen it. Without the count, remindersSaved()
    // could return before the reminder was even scheduled.
    ++m_remindersBeingKept;
    const bool allowed = co_await permission();
    if (!self) {
        co_return;
    }
    // Nothing suspends between this and schedule(), so no other coroutine can resume in the gap
    // where the reminder is counted nowhere.
    --m_remindersBeingKept;
    // Without permission the reminder is dropped, as it would never show.
    if (allowed) {
        m_reminders.schedule(std::move(reminder), std::move(unsaved));
    }
    // Needed for a dropped reminder above all: it never reaches m_reminders, so that object has
    // nothing to report, and a waiting remindersSaved() would not wake.
    if (!isSavingReminders()) {
        Q_EMIT remindersSavedChanged();
    }
}

// The flag is set first, so that a result posted from now on carries no buttons. This only starts
// the saving and the withdrawal; remindersSaved() and actionsWithdrawn() are there to wait for
// them. A second call does nothing.
void NotificationScheduler::beginQuit()
{
    if (m_quitting) {
        return;
    }
    m_quitting = true;
    m_reminders.saveForQuit();
    if (m_deps.center) {
        withdrawActions();
    }
}

QCoro::Task<void> NotificationScheduler::withdrawActions()
{
    QPointer<NotificationScheduler> self(this);
    // Set before the first co_await, so a call to actionsWithdrawn() right after beginQuit() finds
    // the withdrawal under way.
    m_withdrawingActions = true;
    // A service that is stopped or busy does not hold the quit for long.
    const CancellationToken answered;
    // Either the end of this wait or the center's answer ends the withdrawal, whichever comes
    // first. The wait can outlast the scheduler, hence the test of `self`.
    afterWait(m_deps.sleeper, withdrawWait, answered, [self] {
        if (self) {
            self->endWithdrawing();
        }
    });
    // A pointer of its own keeps the center alive until its coroutine has finished, even if the
    // scheduler is deleted first.
    const std::shared_ptr<NotificationCenter> center = m_deps.center;
    // Named rather than a temporary of the co_await: GCC 12 may destroy such a temporary twice.
    QCoro::Task<void> withdrawing = center->withdrawActions();
    co_await withdrawing;
    answered.cancel();
    if (self) {
        endWithdrawing();
    }
}

void NotificationScheduler::endWithdrawing()
{
    // Both the wait and the center's answer can lead here; exchange() lets only the first of them
    // emit the signal, and clears the flag before the listeners run.
    if (std::exchange(m_withdrawingActions, false)) {
        Q_EMIT actionsWithdrawnChanged();
    }
}

QCoro::Task<void> NotificationScheduler::actionsWithdrawn()
{
    const QPointer<NotificationScheduler> self(this);
    // Returns at once when no withdrawal is under way. `self` is tested before the flag because
    // the scheduler may have been deleted during the wait.
    while (self && m_withdrawingActions) {
        // A named awaiter: GCC 12 may destroy a temporary awaiter of a co_await twice.
        auto withdrawing = qCoro(this, &NotificationScheduler::actionsWithdrawnChanged);
        co_await withdrawing;
    }
}

bool NotificationScheduler::isSavingReminders() const
{
    // A reminder passes through two stages: waiting for permission, counted here, then being
    // written by m_reminders.
    return m_remindersBeingKept > 0 || m_reminders.isSaving();
}

QCoro::Task<void> NotificationScheduler::remindersSaved()
{
    const QPointer<NotificationScheduler> self(this);
    // A loop rather than a single wait: another reminder may have begun to be kept by the time
    // this resumes, and it has to be waited for too.
    while (self && isSavingReminders()) {
        // A named awaiter: GCC 12 may destroy a temporary awaiter of a co_await twice.
        auto saving = qCoro(this, &NotificationScheduler::remindersSavedChanged);
        co_await saving;
    }
}

// Goes around post(), as there is no result callback to answer: the returned value goes back to
// m_reminders. The identifier is the reminder's own, not a new one.
QCoro::Task<bool> NotificationScheduler::deliverReminder(PendingReminder reminder)
{
    Content content{QStringLiteral("Task reminder"), reminder.taskName, std::nullopt, {}};
    if (reminder.taskURL) {
        content.userInfo[taskURLKey] = *reminder.taskURL;
    }
    return deliverImmediately(std::move(content), reminder.identifier);
}

// --- Responses -----------------------------------------------------------------------------

void NotificationScheduler::handleResponse(const platform::NotificationResponse &response)
{
    const QString &action = response.actionIdentifier;
    // Holds the chosen action so that the queued call can run it later; an action not listed here
    // leaves it null and is ignored.
    void (NotificationScheduler::*work)(const std::map<QString, QString> &) const = nullptr;
    if (action == copyLinkAction) {
        work = &NotificationScheduler::copyTaskURL;
    } else if (action == openTaskAction || action == NotificationCenter::defaultActionIdentifier()) {
        work = &NotificationScheduler::openTaskURL;
    } else if (action == retryAction) {
        work = &NotificationScheduler::retry;
    }
    // The queued call copies userInfo because `response` is a reference that need not last that
    // long. With `this` as its context, the call is dropped if the scheduler is deleted first.
    if (work == nullptr) {
        return;
    }
    // Taken now, done once the response has been handled.
    QMetaObject::invokeMethod(
        this, [this, work, userInfo = response.userInfo] { (this->*work)(userInfo); }, Qt::QueuedConnection);
}

void NotificationScheduler::copyTaskURL(const std::map<QString, QString> &userInfo) const
{
    const std::optional<QString> url = valueOf(userInfo, taskURLKey);
    if (url && m_deps.copyText) {
        m_deps.copyText(*url);
    }
}

void NotificationScheduler::openTaskURL(const std::map<QString, QString> &userInfo) const
{
    const std::optional<QString> text = valueOf(userInfo, taskURLKey);
    if (!text || !m_deps.openURL) {
        return;
    }
    // Strict mode rejects malformed text instead of mending it. An address that fails either test
    // is ignored without a message.
    const QUrl url(*text, QUrl::StrictMode);
    if (url.isValid() && WebAddress::isOpenable(url)) {
        m_deps.openURL(url);
    }
}

void NotificationScheduler::retry(const std::map<QString, QString> &userInfo) const
{
    const std::optional<QString> text = valueOf(userInfo, retryJobIDKey);
    // A UUID without braces has 36 characters, as in 8-4-4-4-12 digits plus four hyphens; the 38
    // characters of the braced form, which fromString() would also read, are refused.
    if (!text || text->size() != 36 || !m_retry) {
        return;
    }
    const QUuid id = QUuid::fromString(*text);
    // fromString() gives a null id for text it cannot read, so this catches 36 characters that are
    // no UUID.
    if (!id.isNull()) {
        m_retry(id);
    }
}

} // namespace kestrik
