#include "app/SubmissionsAtQuit.h"

#include <QCoreApplication>
#include <QCoroSignal>

#include <algorithm>
#include <utility>

namespace kestrik {

SubmissionsAtQuit::SubmissionsAtQuit(BackgroundSubmitQueue &queue, std::shared_ptr<SubmissionNotifier> notifier,
                                     std::vector<Sent> sent, CancellationToken deadline, QObject *parent)
    : QObject(parent)
    , m_queue(&queue)
    , m_notifier(std::move(notifier))
    , m_sent(std::move(sent))
{
    // A job's end is looked at once its result has been handled whole: the queue stops
    // tracking a job before it hands the result to a notification.
    connect(&queue, &BackgroundSubmitQueue::backgroundedJobIDsChanged, this, &SubmissionsAtQuit::check,
            Qt::QueuedConnection);
    connect(&queue, &BackgroundSubmitQueue::unansweredNotificationsChanged, this, &SubmissionsAtQuit::check,
            Qt::QueuedConnection);
    deadline.onCancel(this, [this] {
        m_deadlinePassed = true;
        if (m_settled) {
            return;
        }
        for (const Sent &sent : m_sent) {
            tellUnanswered(sent);
        }
        check();
    });
    check();
}

QString SubmissionsAtQuit::uploadsCutText()
{
    return QStringLiteral(
        "Task created, but KestrikBar quit before its attachments were uploaded: some may be missing.");
}

void SubmissionsAtQuit::add(const Sent &sent)
{
    m_queue->markBackgrounded(sent.jobID);
    m_sent.push_back(sent);
    m_settled = false;
    if (m_deadlinePassed) {
        tellUnanswered(sent);
    }
    check();
}

QCoro::Task<void> SubmissionsAtQuit::told()
{
    const QPointer<SubmissionsAtQuit> self(this);
    check();
    while (self && !m_settled) {
        // A named awaiter: GCC 12 may destroy a temporary awaiter of a co_await twice.
        auto settling = qCoro(this, &SubmissionsAtQuit::settled);
        co_await settling;
    }
}

bool SubmissionsAtQuit::isRunning(const Sent &sent) const
{
    return m_queue && m_queue->backgroundedJobIDs().contains(sent.jobID);
}

void SubmissionsAtQuit::tellUnanswered(const Sent &sent)
{
    if (!isRunning(sent)) {
        return;
    }
    const std::optional<CreatedTask> created = m_queue->createdTask(sent.jobID);
    // Told here, once: a late answer goes to nobody's notification.
    m_queue->unmarkBackgrounded(sent.jobID);
    if (!m_notifier) {
        return;
    }
    ++m_unansweredPosts;
    const QPointer<SubmissionsAtQuit> self(this);
    const auto answered = std::make_shared<bool>(false);
    // May come from any thread, and once more when the notification closes unanswered.
    auto onAnswer = [self, answered](bool) {
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [self, answered] {
                if (self && !std::exchange(*answered, true)) {
                    --self->m_unansweredPosts;
                    self->check();
                }
            },
            Qt::QueuedConnection);
    };
    // No Retry: the app that could run it is quitting, and keeps no job for a later one.
    if (created) {
        // The task exists; its files may still arrive, or not.
        m_notifier->notifyTaskCreated(created->name, created->url, 1, uploadsCutText(), std::nullopt, std::nullopt,
                                      std::move(onAnswer));
    } else {
        // The service may still create what it was sent: not said to be created, nor not.
        m_notifier->notifyCreationUnanswered(sent.taskName, sent.bulk, std::move(onAnswer));
    }
}

void SubmissionsAtQuit::check()
{
    const bool running =
        std::any_of(m_sent.begin(), m_sent.end(), [this](const Sent &sent) { return isRunning(sent); });
    const bool unanswered = m_unansweredPosts > 0 || (m_queue && m_queue->unansweredNotifications() > 0);
    if (m_settled || running || unanswered) {
        return;
    }
    m_settled = true;
    Q_EMIT settled();
}

} // namespace kestrik
