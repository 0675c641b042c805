#include "app/QuitHold.h"

#include "app/LeftoverRecordings.h"
#include "features/capture/attachments/screenrecording/ScreenRecordingCoordinator.h"
#include "support/AppError.h"
#include "support/PrivateTempFiles.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QEvent>
#include <QFile>
#include <QPointer>
#include <QtConcurrent/QtConcurrentRun>

#include <QCoroFuture>
#include <QCoroSignal>

namespace kestrik {

QuitHold::QuitHold(Dependencies dependencies, QObject *parent)
    : QObject(parent)
    , m_dependencies(std::move(dependencies))
{
    Q_ASSERT(m_dependencies.coordinator);
    if (!m_dependencies.quit) {
        m_dependencies.quit = [] { QCoreApplication::quit(); };
    }
    if (!m_dependencies.log) {
        m_dependencies.log = writeToSessionLog;
    }
    if (!m_dependencies.save) {
        m_dependencies.save = [](const QStringList &movies, const QDateTime &when, const std::atomic<bool> &stop) {
            return UnsavedRecordings::saveWhole(movies, when, stop, false);
        };
    }
    if (!m_dependencies.sleeper) {
        m_dependencies.sleeper = Sleeper::system();
    }
}

QString QuitHold::savedBody(const QString &path)
{
    return QStringLiteral("It was saved as %1 when KestrikBar quit.").arg(path);
}

QString QuitHold::notSavedBeforeQuitBody()
{
    return QStringLiteral("KestrikBar quit before the recording was saved. It will be saved when KestrikBar starts "
                          "again.");
}

std::vector<RecordingNotice> QuitHold::noticesOf(const std::vector<UnsavedRecordings::Saved> &saved)
{
    std::vector<RecordingNotice> notices;
    for (const UnsavedRecordings::Saved &movie : saved) {
        notices.push_back(RecordingNotice::of(movie.outcome, savedBody(movie.outcome.path)));
    }
    return notices;
}

bool QuitHold::eventFilter(QObject *watched, QEvent *event)
{
    // The application's Quit event closes every window (the review's close would discard its
    // movie) and ends the event loop: taken here first.
    if (event->type() == QEvent::Quit && watched == QCoreApplication::instance()) {
        return holdQuit();
    }
    return QObject::eventFilter(watched, event);
}

QStringList QuitHold::recordingsToSave()
{
    QStringList movies;
    try {
        movies = UnsavedRecordings::findIn(PrivateTempFiles::directory());
    } catch (const TempFileError &) {
        return {};
    }
    if (m_dependencies.takenBySubmission) {
        for (const QString &taken : m_dependencies.takenBySubmission()) {
            if (movies.removeAll(taken) > 0) {
                QFile::remove(taken);
            }
        }
    }
    return movies;
}

bool QuitHold::holdQuit()
{
    if (m_released) {
        return false;
    }
    if (m_holding) {
        return true;
    }
    const bool tasksSent = sendWaitingTasks();
    const bool leftoversSaving = m_dependencies.leftovers && m_dependencies.leftovers->isSaving();
    if (!tasksSent && !m_dependencies.coordinator->hasMovieAtStake() && !leftoversSaving
        && recordingsToSave().isEmpty()) {
        return false;
    }
    m_holding = true;
    runDeadline();
    keepThenQuit();
    return true;
}

QCoro::Task<void> QuitHold::runDeadline()
{
    // The hold's own deadline, whatever is still under way by then (a finish, a copy, a
    // flush, the folder's creation): a copy stops, its movie staying where it was for the
    // next start, and the quit goes on once the user could be told.
    const QPointer<QuitHold> self(this);
    const std::shared_ptr<Sleeper> sleeper = m_dependencies.sleeper;
    const CancellationToken waits = m_waits;
    try {
        co_await sleeper->sleep(keepLimit, waits);
        if (!self) {
            co_return;
        }
        *m_stop = true;
        if (m_dependencies.leftovers) {
            m_dependencies.leftovers->stop();
        }
        m_tasksDeadline.cancel();
        co_await sleeper->sleep(noticeWait, waits);
    } catch (const CancelledError &) {
        co_return;
    }
    if (!self || m_released) {
        co_return;
    }
    if (!m_told) {
        m_dependencies.log(RecordingNotice{RecordingNotice::notSavedTitle(), notSavedBeforeQuitBody()}.logLine());
    }
    m_deadlinePassed = true;
    release();
}

QCoro::Task<void> QuitHold::keepThenQuit()
{
    const QPointer<QuitHold> self(this);
    QCoro::Task<std::optional<QString>> finishing =
        m_dependencies.coordinator->finishForQuit(std::chrono::duration_cast<std::chrono::milliseconds>(keepLimit));
    const std::optional<QString> notFinished = co_await finishing;
    if (!self) {
        co_return;
    }
    // What the start is still saving is its to save (and to tell).
    QCoro::Task<void> waiting = leftoversSaved();
    co_await waiting;
    if (!self || m_released) {
        co_return;
    }

    // The review's movie among them.
    const QStringList movies = recordingsToSave();
    const QDateTime now = QDateTime::currentDateTime();
    const auto save = [saveWhole = m_dependencies.save, movies, now, stop = m_stop] {
        return std::make_shared<std::vector<UnsavedRecordings::Saved>>(saveWhole(movies, now, *stop));
    };
    // Named rather than a temporary of the co_await: GCC 12 may destroy such a temporary twice.
    const QFuture<std::shared_ptr<std::vector<UnsavedRecordings::Saved>>> saving = QtConcurrent::run(save);
    const std::shared_ptr<std::vector<UnsavedRecordings::Saved>> saved = co_await saving;
    if (!self || m_released) {
        co_return;
    }
    std::vector<RecordingNotice> notices;
    if (notFinished) {
        notices.push_back({RecordingNotice::notSavedTitle(), *notFinished});
    }
    for (const RecordingNotice &notice : noticesOf(*saved)) {
        notices.push_back(notice);
    }
    if (*m_stop && saved->size() < std::size_t(movies.size())) {
        notices.push_back({RecordingNotice::notSavedTitle(), notSavedBeforeQuitBody()});
    }
    tellThenRelease(notices);
}

QCoro::Task<void> QuitHold::leftoversSaved()
{
    LeftoverRecordings *leftovers = m_dependencies.leftovers;
    if (!leftovers || !leftovers->isSaving()) {
        co_return;
    }
    co_await qCoro(leftovers, &LeftoverRecordings::finished);
}

void QuitHold::tellThenRelease(const std::vector<RecordingNotice> &notices)
{
    m_told = true;
    for (const RecordingNotice &notice : notices) {
        m_dependencies.log(notice.logLine());
    }
    if (notices.empty() || !m_dependencies.notifications) {
        release();
        return;
    }
    // A service that is stopped or busy may never answer; what it was handed it shows later.
    releaseAfterNoticeWait();
    m_postsUnanswered = static_cast<int>(notices.size());
    for (const RecordingNotice &notice : notices) {
        post(notice.request());
    }
}

QCoro::Task<void> QuitHold::post(platform::NotificationRequest request)
{
    const QPointer<QuitHold> self(this);
    const std::shared_ptr<platform::NotificationCenter> center = m_dependencies.notifications;
    QCoro::Task<bool> adding = center->add(std::move(request));
    co_await adding;
    if (self && --m_postsUnanswered == 0) {
        release();
    }
}

QCoro::Task<void> QuitHold::releaseAfterNoticeWait()
{
    const QPointer<QuitHold> self(this);
    const std::shared_ptr<Sleeper> sleeper = m_dependencies.sleeper;
    try {
        co_await sleeper->sleep(noticeWait, m_waits);
    } catch (const CancelledError &) {
        co_return;
    }
    if (self) {
        release();
    }
}

bool QuitHold::sendWaitingTasks()
{
    if (!m_dependencies.sendWaitingTasks) {
        return false;
    }
    std::optional<QCoro::Task<void>> sending = m_dependencies.sendWaitingTasks(m_tasksDeadline);
    if (!sending) {
        return false;
    }
    m_tasksUnanswered = true;
    waitForTasks(std::move(*sending));
    return true;
}

QCoro::Task<void> QuitHold::waitForTasks(QCoro::Task<void> sending)
{
    const QPointer<QuitHold> self(this);
    co_await sending;
    if (!self) {
        co_return;
    }
    m_tasksUnanswered = false;
    if (m_releaseWaitsForTasks) {
        release();
    }
}

void QuitHold::release()
{
    if (m_released) {
        return;
    }
    // The tasks sent at the quit hold it, within the deadline, until they are answered.
    if (m_tasksUnanswered && !m_deadlinePassed) {
        m_releaseWaitsForTasks = true;
        return;
    }
    m_released = true;
    m_waits.cancel();
    m_dependencies.quit();
}

} // namespace kestrik
