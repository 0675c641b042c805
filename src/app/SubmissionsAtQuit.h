#pragma once

#include "features/capture/BackgroundSubmitQueue.h"
#include "features/reminders/SubmissionNotifier.h"
#include "support/CancellationToken.h"
#include "support/KeptFile.h"

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUuid>

#include <chrono>
#include <memory>
#include <optional>
#include <vector>

namespace kestrik {

// The tasks on their way while the app quits: those already running when the quit came (sent
// to the background, or on show), those that still waited for their template's list then, and
// any sent while the quit holds. The quit waits until each one's job has ended and every
// result handed to a notification has been answered by the desktop (taken, refused, or not
// taken in time). Once the quit's deadline comes, each job still running is named in a
// notification of its own: as created, with its files perhaps missing, when the service has
// created its task; as not created when it only waits out the service's rate limit, a wait
// that then ends without sending it; else as a task that may have been created, since the
// service may still create it. Its files not known to have arrived are named, and the pictures
// among them that only the app held (a screenshot, a pasted image) are first saved among the
// user's pictures, as a recording is among their videos. Its later result, should it come
// before the app ends, is no longer the background's to tell. Main thread only.
class SubmissionsAtQuit : public QObject
{
    Q_OBJECT

public:
    using Sent = BackgroundSubmitQueue::RunningJob;

    // Longest wait for the pictures of a job cut short to be saved before it is told of.
    static constexpr std::chrono::seconds keepPicturesWait{1};

    // The jobs are marked as the background's, so that their results are told.
    SubmissionsAtQuit(BackgroundSubmitQueue &queue, std::shared_ptr<SubmissionNotifier> notifier,
                      std::vector<Sent> sent, CancellationToken deadline, QObject *parent = nullptr);

    // One more job, sent while the quit holds; marked as the background's as well. Once the
    // deadline has come, it is named at once.
    void add(const Sent &sent);

    // Whether every job has ended and its result has been answered, or, after the deadline,
    // what was said of those still running has been answered.
    [[nodiscard]] bool isSettled() const { return m_settled; }
    // Completes once isSettled().
    QCoro::Task<void> told();

    // What is said of a task created whose files were still being uploaded at the deadline.
    static QString uploadsCutText();
    // What is said of a task the service turned away for a while, still waiting at the deadline.
    static QString rateLimitOutlastedText();

Q_SIGNALS:
    void settled();

private:
    // A job still running at the deadline, as it stands then.
    struct CutShort
    {
        Sent sent;
        std::optional<CreatedTask> created;
        // It only waited out the rate limit: it is never sent.
        bool notSent = false;
        std::vector<StagedAttachment> filesNotSent;
    };

    [[nodiscard]] bool isRunning(const Sent &sent) const;
    void tellUnanswered(const Sent &sent);
    QCoro::Task<void> tell(CutShort job);
    // Saves the pictures among the user's, off the main thread, for keepPicturesWait at most:
    // those not saved by then are told as not saved.
    static QCoro::Task<std::vector<KeptFile::Outcome>> keepPictures(std::vector<StagedAttachment> pictures);
    // The lines that name the files not sent, and where each picture was kept.
    static std::optional<QString> filesNote(const QString &lead, const std::vector<StagedAttachment> &files,
                                            const std::vector<StagedAttachment> &pictures,
                                            const std::vector<KeptFile::Outcome> &kept);
    void answered();
    void check();

    QPointer<BackgroundSubmitQueue> m_queue;
    std::shared_ptr<SubmissionNotifier> m_notifier;
    std::vector<Sent> m_sent;
    // Notifications of this quit's own that the desktop has not answered yet.
    int m_unansweredPosts = 0;
    bool m_deadlinePassed = false;
    bool m_settled = false;
};

} // namespace kestrik
