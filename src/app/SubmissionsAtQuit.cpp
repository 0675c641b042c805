#include "app/SubmissionsAtQuit.h"

#include "features/capture/attachments/SavedPicture.h"
#include "support/CrossThreadCompletion.h"

#include <QCoreApplication>
#include <QCoroSignal>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <iterator>
#include <mutex>
#include <thread>
#include <utility>

namespace kestrik {

SubmissionsAtQuit::SubmissionsAtQuit(BackgroundSubmitQueue &queue, std::shared_ptr<SubmissionNotifier> notifier,
                                     std::vector<Sent> sent, CancellationToken deadline, QObject *parent)
    : QObject(parent)
    , m_queue(&queue)
    , m_notifier(std::move(notifier))
    , m_sent(std::move(sent))
{
    for (const Sent &job : m_sent) {
        queue.markBackgrounded(job.jobID);
    }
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

QString SubmissionsAtQuit::rateLimitOutlastedText()
{
    return QStringLiteral("Kestrik rate limit reached. KestrikBar quit before it could send it again.");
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
    CutShort job{sent, m_queue->createdTask(sent.jobID), false, m_queue->filesNotSent(sent.jobID)};
    job.notSent = !job.created && m_queue->stopRateLimitWait(sent.jobID);
    // Told here, once: a late answer goes to nobody's notification.
    m_queue->unmarkBackgrounded(sent.jobID);
    ++m_unansweredPosts;
    tell(std::move(job));
}

QCoro::Task<void> SubmissionsAtQuit::tell(CutShort job)
{
    const QPointer<SubmissionsAtQuit> self(this);
    // Nothing else keeps them once the app has ended: the next start tidies its private folder.
    std::vector<StagedAttachment> pictures;
    std::copy_if(job.filesNotSent.begin(), job.filesNotSent.end(), std::back_inserter(pictures),
                 [](const StagedAttachment &file) { return file.isImage && file.isAppsOwn; });
    std::vector<KeptFile::Outcome> kept;
    if (!pictures.empty()) {
        // Named rather than a temporary of the co_await: GCC 12 may destroy such a temporary twice.
        QCoro::Task<std::vector<KeptFile::Outcome>> keeping = keepPictures(pictures);
        kept = co_await keeping;
    }
    if (!self) {
        co_return;
    }
    if (!m_notifier) {
        answered();
        co_return;
    }
    // May come from any thread, and once more when the notification closes unanswered.
    const auto once = std::make_shared<std::atomic<bool>>(false);
    auto onAnswer = [self, once](bool) {
        if (once->exchange(true)) {
            return;
        }
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [self] {
                if (self) {
                    self->answered();
                }
            },
            Qt::QueuedConnection);
    };
    // No Retry: the app that could run it is quitting, and keeps no job for a later one.
    const Sent &sent = job.sent;
    if (job.created) {
        // The task exists; its files may still arrive, or not.
        m_notifier->notifyTaskCreated(job.created->name, job.created->url, 1, uploadsCutText(), std::nullopt,
                                      filesNote(QStringLiteral("May be missing: "), job.filesNotSent, pictures, kept),
                                      std::move(onAnswer));
        co_return;
    }
    const std::optional<QString> note = filesNote(QStringLiteral("Not uploaded: "), job.filesNotSent, pictures, kept);
    if (job.notSent) {
        m_notifier->notifyTaskCreateFailed(sent.taskName, rateLimitOutlastedText(), std::nullopt, note,
                                           std::move(onAnswer));
    } else {
        // The service may still create what it was sent: not said to be created, nor not.
        m_notifier->notifyCreationUnanswered(sent.taskName, sent.bulk, note, std::move(onAnswer));
    }
}

QCoro::Task<std::vector<KeptFile::Outcome>> SubmissionsAtQuit::keepPictures(std::vector<StagedAttachment> pictures)
{
    // What the saving has done so far, taken as it stands should it outlast its wait.
    struct Saving
    {
        std::mutex mutex;
        std::vector<KeptFile::Outcome> kept;
        std::atomic<bool> stop{false};
    };
    const auto saving = std::make_shared<Saving>();
    using Kept = std::vector<KeptFile::Outcome>;
    const auto keptSoFar = [pictures, saving] {
        std::lock_guard lock(saving->mutex);
        Kept kept = saving->kept;
        for (std::size_t i = kept.size(); i < pictures.size(); ++i) {
            const StagedAttachment &picture = pictures[i];
            kept.push_back({picture.fileURL.toLocalFile(), SavedPicture::notSavedInTimeText(picture.filename)});
        }
        return kept;
    };
    const std::function<void(std::function<void(Kept)>)> start = [pictures, saving,
                                                                   keptSoFar](std::function<void(Kept)> done) {
        // On a thread of its own that nothing waits for, as the start's look at the videos is: a
        // pictures folder on a disk that stopped answering ends with the process.
        std::thread([pictures, saving, keptSoFar, done] {
            for (const StagedAttachment &picture : pictures) {
                KeptFile::Outcome outcome = SavedPicture::save(picture.fileURL.toLocalFile(), picture.filename, saving->stop);
                std::lock_guard lock(saving->mutex);
                saving->kept.push_back(std::move(outcome));
            }
            done(keptSoFar());
        }).detach();
        // Only the first answer counts.
        QTimer::singleShot(keepPicturesWait, QCoreApplication::instance(), [saving, keptSoFar, done] {
            saving->stop = true;
            done(keptSoFar());
        });
    };
    QCoro::Task<Kept> waiting = awaitCompletion<Kept>(start);
    co_return co_await waiting;
}

std::optional<QString> SubmissionsAtQuit::filesNote(const QString &lead, const std::vector<StagedAttachment> &files,
                                                    const std::vector<StagedAttachment> &pictures,
                                                    const std::vector<KeptFile::Outcome> &kept)
{
    if (files.empty()) {
        return std::nullopt;
    }
    QStringList names;
    for (const StagedAttachment &file : files) {
        names << file.filename;
    }
    QStringList lines{lead + names.join(QStringLiteral(", ")) + QLatin1Char('.')};
    for (std::size_t i = 0; i < pictures.size() && i < kept.size(); ++i) {
        lines << kept[i].failure.value_or(QStringLiteral("%1 was saved as %2.").arg(pictures[i].filename, kept[i].path));
    }
    return lines.join(QLatin1Char('\n'));
}

void SubmissionsAtQuit::answered()
{
    --m_unansweredPosts;
    check();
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
