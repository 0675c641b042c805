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
    deadline.onCancel(this, [this] { tellUnanswered(); });
}

QString SubmissionsAtQuit::unansweredText()
{
    return QStringLiteral("KestrikBar quit before Kestrik answered.");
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

void SubmissionsAtQuit::tellUnanswered()
{
    if (m_settled) {
        return;
    }
    for (const Sent &sent : m_sent) {
        if (!isRunning(sent)) {
            continue;
        }
        // Told here, once: a late answer goes to nobody's notification.
        m_queue->unmarkBackgrounded(sent.jobID);
        if (!m_notifier) {
            continue;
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
        if (sent.bulk) {
            m_notifier->notifyBulkCreateFailed(sent.taskName + QStringLiteral(": ") + unansweredText(), std::nullopt,
                                               std::nullopt, std::move(onAnswer));
        } else {
            m_notifier->notifyTaskCreateFailed(sent.taskName, unansweredText(), std::nullopt, std::nullopt,
                                               std::move(onAnswer));
        }
    }
    check();
}

void SubmissionsAtQuit::check()
{
    if (m_settled) {
        return;
    }
    const bool running =
        std::any_of(m_sent.begin(), m_sent.end(), [this](const Sent &sent) { return isRunning(sent); });
    const bool unanswered = m_unansweredPosts > 0 || (m_queue && m_queue->unansweredNotifications() > 0);
    if (running || unanswered) {
        return;
    }
    m_settled = true;
    Q_EMIT settled();
}

} // namespace kestrik
