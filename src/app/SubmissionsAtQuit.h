#pragma once

#include "features/capture/BackgroundSubmitQueue.h"
#include "features/reminders/SubmissionNotifier.h"
#include "support/CancellationToken.h"

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUuid>

#include <memory>
#include <vector>

namespace kestrik {

// The tasks sent while the app quits: those that still waited for their template's list when
// the quit came, and any sent while the quit holds. The quit waits until each one's job has
// ended and every result handed to a notification has been answered by the desktop (taken,
// refused, or not taken in time). Once the quit's deadline comes, each job still running is
// named in a notification of its own: as created, with its files perhaps missing, when the
// service has created its task, else as a task that may have been created, since the
// service may still create it; its later result, should it come before the app ends, is no
// longer the background's to tell. Main thread only.
class SubmissionsAtQuit : public QObject
{
    Q_OBJECT

public:
    struct Sent
    {
        QUuid jobID;
        // The task's name, or "3 tasks" for a bulk job.
        QString taskName;
        bool bulk = false;
    };

    // The jobs must have been marked as the background's, so that their results are told.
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

Q_SIGNALS:
    void settled();

private:
    [[nodiscard]] bool isRunning(const Sent &sent) const;
    void tellUnanswered(const Sent &sent);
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
