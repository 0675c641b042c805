#pragma once

#include "api/Sleeper.h"
#include "app/RecordingNotice.h"
#include "features/capture/attachments/screenrecording/UnsavedRecordings.h"
#include "platform/NotificationCenter.h"
#include "support/CancellationToken.h"

#include <QCoroTask>
#include <QDateTime>
#include <QFuture>
#include <QObject>
#include <QString>
#include <QStringList>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace kestrik {

class LeftoverRecordings;
class ScreenRecordingCoordinator;

// Holds the application's quit while a screen recording would be lost by it: every quit
// (the tray menu's Quit, the signal of a logout or `kill`, the session manager's) comes as
// the application's Quit event, which this filter of the application takes. A recording
// under way is ended as Stop does, a movie waiting in its review is taken, and every
// recording the app still holds in its private folder (attached to the unsent task, kept
// for the next one, a submission's copy) is saved among the user's videos; the user is told
// where (or why not) on stderr, which the session's log keeps, and by a desktop
// notification when the desktop has a notification service. Then the quit goes on. The
// app's own work holds the quit too: a task already on its way (in the background, or on
// show) and one that still waits for its template's list, which is sent at once, hold it until
// their results are told, and the reminders' list until it is on disk; what is begun while the
// quit holds (a task sent, a reminder set) is waited for as well. Nothing is held when no
// recording and no work of the app's is at stake.
//
// Bounded by a deadline of its own: the finish, the saving and the app's own work get
// keepLimit, after which a copy still under way is stopped (its movie stays for the next
// start to save) and a task still under way is named as it stands (AppState::quitWork); the
// notifications, the start's of
// what it saved among them, get noticeWait more; the quit goes on then whatever is still
// under way. The next start is promised only a movie it will save: a whole one. Another
// quit meanwhile changes nothing. Main thread only; install it on the application with
// installEventFilter().
class QuitHold : public QObject
{
    Q_OBJECT

public:
    struct Dependencies
    {
        // Required; must outlive the hold.
        ScreenRecordingCoordinator *coordinator = nullptr;
        // The recordings of the private folder that the submission on show took along (or
        // sent): they are not the task's only copies, and go with the quit. None when empty.
        std::function<QStringList()> takenBySubmission;
        // The start's saving of what an earlier run left, which the quit waits for; none when
        // null. Must outlive the hold.
        LeftoverRecordings *leftovers = nullptr;
        // Where the notifications go; none without one.
        std::shared_ptr<platform::NotificationCenter> notifications;
        // Saves the recordings (UnsavedRecordings::saveWhole with movies not whole left
        // alone); runs off the main thread. saveWhole when empty.
        std::function<std::vector<UnsavedRecordings::Saved>(const QStringList &movies, const QDateTime &when,
                                                            const std::atomic<bool> &stop)>
            save;
        // The waits of the hold's deadline; real time when null.
        std::shared_ptr<Sleeper> sleeper;
        // The quit, let through; QCoreApplication::quit() when empty.
        std::function<void()> quit;
        // One line for the session's log; stderr when empty.
        std::function<void(const QString &)> log;
        // The app's own work the quit waits for (AppState::quitWork): what completes once
        // the work under way has ended, or, once `deadline` is cancelled, once the tasks still
        // unanswered are named; none when nothing is under way. Asked when the quit begins and
        // again before it goes on, so that what was begun meanwhile is waited for too.
        // Nothing is waited for when empty.
        std::function<std::optional<QCoro::Task<void>>(CancellationToken deadline)> ownWork;
    };

    static constexpr std::chrono::seconds keepLimit{15};
    static constexpr std::chrono::seconds noticeWait{2};

    explicit QuitHold(Dependencies dependencies, QObject *parent = nullptr);

    // A quit is asked for: true when it is held (it goes on by itself once the recordings
    // are saved), false when it may go on now.
    bool holdQuit();

    // What the user is told, for a movie saved at `path`, and for one not saved.
    static QString savedBody(const QString &path);
    static QString notSavedBeforeQuitBody();
    static std::vector<RecordingNotice> noticesOf(const std::vector<UnsavedRecordings::Saved> &saved);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // The recordings in the private folder the quit saves; those a submission took are
    // removed.
    QStringList recordingsToSave();
    struct Saving
    {
        std::vector<UnsavedRecordings::Saved> saved;
        // A whole movie the stop left for the next start.
        bool wholeLeft = false;
    };

    QCoro::Task<void> keepThenQuit();
    QCoro::Task<void> leftoversSaved();
    QCoro::Task<void> leftoversTidied();
    void tellThenRelease(const std::vector<RecordingNotice> &notices);
    QCoro::Task<void> post(platform::NotificationRequest request);
    void releaseOnceAnswered();
    QCoro::Task<void> runDeadline();
    QCoro::Task<void> releaseAfterNoticeWait();
    // Whether the app's own work is under way; the quit waits for it, within the deadline.
    bool waitForOwnWork();
    QCoro::Task<void> ownWorkEnded(QCoro::Task<void> work);
    void release();

    Dependencies m_dependencies;
    bool m_holding = false;
    bool m_told = false;
    bool m_released = false;
    int m_postsUnanswered = 0;
    std::optional<QString> m_notFinished;
    // Set by the deadline: whether a whole movie is left for the next start.
    QFuture<bool> m_wholeLeft;
    const std::shared_ptr<std::atomic<bool>> m_stop = std::make_shared<std::atomic<bool>>(false);
    // Set once the hold is over: what still looks at the movies then stops.
    const std::shared_ptr<std::atomic<bool>> m_over = std::make_shared<std::atomic<bool>>(false);
    // Ends the hold's waits once it is released.
    CancellationToken m_waits;
    // Cancelled when the app's own work has had its time.
    CancellationToken m_ownWorkDeadline;
    bool m_ownWorkUnderWay = false;
    bool m_deadlinePassed = false;
    bool m_releaseWaitsForOwnWork = false;
};

} // namespace kestrik
