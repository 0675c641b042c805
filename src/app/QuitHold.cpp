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
    const bool ownWork = waitForOwnWork();
    const bool startBusy = m_dependencies.leftovers
                           && (m_dependencies.leftovers->isSaving() || m_dependencies.leftovers->isTelling());
    if (!ownWork && !m_dependencies.coordinator->hasMovieAtStake() && !startBusy && recordingsToSave().isEmpty()) {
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
        m_ownWorkDeadline.cancel();
        // Should nothing be told by the end, the log still says whether the next start has a
        // movie to save: a look at the private folder meanwhile.
        m_wholeLeft = QtConcurrent::run([over = m_over] {
            try {
                return UnsavedRecordings::holdsWholeMovie(UnsavedRecordings::findIn(PrivateTempFiles::directory()), *over);
            } catch (const TempFileError &) {
                return false;
            }
        });
        co_await sleeper->sleep(noticeWait, waits);
    } catch (const CancelledError &) {
        co_return;
    }
    if (!self || m_released) {
        co_return;
    }
    if (!m_told) {
        // Only what is known: a look not done by now promises nothing.
        if (m_notFinished) {
            m_dependencies.log(RecordingNotice{RecordingNotice::notSavedTitle(), *m_notFinished}.logLine());
        }
        if (m_wholeLeft.isFinished() && m_wholeLeft.result()) {
            m_dependencies.log(RecordingNotice{RecordingNotice::notSavedTitle(), notSavedBeforeQuitBody()}.logLine());
        }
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
    m_notFinished = notFinished;
    // What the start is still saving is its to save (and to tell).
    QCoro::Task<void> waiting = leftoversSaved();
    co_await waiting;
    if (!self || m_released) {
        co_return;
    }

    // The review's movie among them.
    const QStringList movies = recordingsToSave();
    if (!movies.isEmpty()) {
        // A copy of the quit's is not to be taken for one an earlier run cut short.
        QCoro::Task<void> tidying = leftoversTidied();
        co_await tidying;
        if (!self || m_released) {
            co_return;
        }
    }
    const QDateTime now = QDateTime::currentDateTime();
    const auto save = [saveWhole = m_dependencies.save, movies, now, stop = m_stop, over = m_over] {
        auto outcome = std::make_shared<Saving>();
        outcome->saved = saveWhole(movies, now, *stop);
        // Those the stop left unreached stay for the next start, which saves only the whole
        // ones (an unfinished recording's movie is not).
        QStringList unreached = movies;
        for (const UnsavedRecordings::Saved &movie : outcome->saved) {
            unreached.removeAll(movie.movie);
        }
        outcome->wholeLeft = *stop && UnsavedRecordings::holdsWholeMovie(unreached, *over);
        return outcome;
    };
    // Named rather than a temporary of the co_await: GCC 12 may destroy such a temporary twice.
    const QFuture<std::shared_ptr<Saving>> saving = QtConcurrent::run(save);
    const std::shared_ptr<Saving> outcome = co_await saving;
    if (!self || m_released) {
        co_return;
    }
    std::vector<RecordingNotice> notices;
    if (notFinished) {
        notices.push_back({RecordingNotice::notSavedTitle(), *notFinished});
    }
    for (const RecordingNotice &notice : noticesOf(outcome->saved)) {
        notices.push_back(notice);
    }
    if (outcome->wholeLeft) {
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

QCoro::Task<void> QuitHold::leftoversTidied()
{
    LeftoverRecordings *leftovers = m_dependencies.leftovers;
    if (!leftovers || !leftovers->isTidying()) {
        co_return;
    }
    co_await qCoro(leftovers, &LeftoverRecordings::tidied);
}

void QuitHold::tellThenRelease(const std::vector<RecordingNotice> &notices)
{
    m_told = true;
    for (const RecordingNotice &notice : notices) {
        m_dependencies.log(notice.logLine());
    }
    const bool posting = !notices.empty() && m_dependencies.notifications;
    LeftoverRecordings *leftovers = m_dependencies.leftovers;
    // The start's notices of what it saved are waited for as the quit's own are.
    const bool startTelling = leftovers && leftovers->isTelling();
    if (!posting && !startTelling) {
        release();
        return;
    }
    // A service that is stopped or busy may never answer; what it was handed it shows later.
    releaseAfterNoticeWait();
    if (startTelling) {
        connect(leftovers, &LeftoverRecordings::told, this, &QuitHold::releaseOnceAnswered);
    }
    if (posting) {
        m_postsUnanswered = static_cast<int>(notices.size());
        for (const RecordingNotice &notice : notices) {
            post(notice.request());
        }
    }
}

QCoro::Task<void> QuitHold::post(platform::NotificationRequest request)
{
    const QPointer<QuitHold> self(this);
    const std::shared_ptr<platform::NotificationCenter> center = m_dependencies.notifications;
    QCoro::Task<bool> adding = center->add(std::move(request));
    co_await adding;
    if (self) {
        --m_postsUnanswered;
        releaseOnceAnswered();
    }
}

void QuitHold::releaseOnceAnswered()
{
    const bool startTelling = m_dependencies.leftovers && m_dependencies.leftovers->isTelling();
    if (m_postsUnanswered == 0 && !startTelling) {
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

bool QuitHold::waitForOwnWork()
{
    if (m_ownWorkUnderWay || !m_dependencies.ownWork) {
        return m_ownWorkUnderWay;
    }
    std::optional<QCoro::Task<void>> work = m_dependencies.ownWork(m_ownWorkDeadline);
    if (!work) {
        return false;
    }
    m_ownWorkUnderWay = true;
    ownWorkEnded(std::move(*work));
    // It may have ended at once.
    return m_ownWorkUnderWay;
}

QCoro::Task<void> QuitHold::ownWorkEnded(QCoro::Task<void> work)
{
    const QPointer<QuitHold> self(this);
    co_await work;
    if (!self) {
        co_return;
    }
    m_ownWorkUnderWay = false;
    if (m_releaseWaitsForOwnWork) {
        release();
    }
}

void QuitHold::release()
{
    if (m_released) {
        return;
    }
    // The app's own work holds the quit, within the deadline, until it has ended: what was
    // begun while the quit held (a task sent, a reminder set) too.
    m_releaseWaitsForOwnWork = false;
    if (!m_deadlinePassed && waitForOwnWork()) {
        m_releaseWaitsForOwnWork = true;
        return;
    }
    m_released = true;
    *m_over = true;
    m_waits.cancel();
    m_dependencies.quit();
}

} // namespace kestrik
