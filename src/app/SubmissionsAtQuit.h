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

// The tasks the quit sent, those that still waited for their template's list when it came:
// the quit waits until each one's job has ended and every result handed to a notification
// has been answered by the desktop (taken, refused, or not taken in time). Once the quit's
// deadline comes, each job still running is named in a notification of its own, as a task
// that couldn't be created, and its later result, should it come before the app ends, is no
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

    // Completes once every job has ended and its result has been answered, or, after the
    // deadline, once what was said of those still running has been answered.
    QCoro::Task<void> told();

    // Why a task still running at the deadline was not created.
    static QString unansweredText();

Q_SIGNALS:
    void settled();

private:
    [[nodiscard]] bool isRunning(const Sent &sent) const;
    void tellUnanswered();
    void check();

    QPointer<BackgroundSubmitQueue> m_queue;
    std::shared_ptr<SubmissionNotifier> m_notifier;
    std::vector<Sent> m_sent;
    // Notifications of this quit's own that the desktop has not answered yet.
    int m_unansweredPosts = 0;
    bool m_settled = false;
};

} // namespace kestrik
