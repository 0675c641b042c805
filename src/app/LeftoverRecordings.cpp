#include "app/LeftoverRecordings.h"

#include "features/capture/attachments/screenrecording/SavedRecording.h"
#include "support/CrossThreadCompletion.h"

#include <QPointer>
#include <QtConcurrent/QtConcurrentRun>

#include <QCoroFuture>

#include <thread>

namespace kestrik {

LeftoverRecordings::LeftoverRecordings(QStringList movies, Dependencies dependencies, QObject *parent)
    : QObject(parent)
    , m_movies(std::move(movies))
    , m_dependencies(std::move(dependencies))
{
    if (!m_dependencies.log) {
        m_dependencies.log = writeToSessionLog;
    }
    if (!m_dependencies.save) {
        m_dependencies.save = [](const QStringList &movies, const std::atomic<bool> &stop) {
            return UnsavedRecordings::saveWhole(movies, std::nullopt, stop, true);
        };
    }
    if (!m_dependencies.tidy) {
        m_dependencies.tidy = SavedRecording::removeCutShortCopies;
    }
}

LeftoverRecordings::~LeftoverRecordings()
{
    stop();
}

RecordingNotice LeftoverRecordings::noticeOf(const UnsavedRecordings::Saved &saved)
{
    return RecordingNotice::of(
        saved.outcome, QStringLiteral("A recording from KestrikBar's last run was saved as %1.").arg(saved.outcome.path));
}

void LeftoverRecordings::start()
{
    if (m_started) {
        return;
    }
    m_started = true;
    m_tidying = true;
    m_saving = !m_movies.isEmpty();
    tidyThenSave();
}

void LeftoverRecordings::stop()
{
    *m_stop = true;
}

QCoro::Task<void> LeftoverRecordings::tidyThenSave()
{
    const QPointer<LeftoverRecordings> self(this);
    // Before any copy of this run's is under way, which would look the same. On a thread of
    // its own that nothing waits for: not a quit, not the end of the app (whose teardown waits
    // for the threads of the global pool). A look into a folder on a disk that stopped
    // answering ends with the process.
    const std::function<void()> tidy = m_dependencies.tidy;
    const std::function<void(std::function<void(bool)>)> look = [tidy](std::function<void(bool)> done) {
        std::thread([tidy, done = std::move(done)] {
            tidy();
            done(true);
        }).detach();
    };
    QCoro::Task<bool> tidying = awaitCompletion<bool>(look);
    co_await tidying;
    if (!self) {
        co_return;
    }
    m_tidying = false;
    Q_EMIT tidied();
    if (!self || m_movies.isEmpty()) {
        co_return;
    }
    const auto run = [save = m_dependencies.save, movies = m_movies, stop = m_stop] {
        return std::make_shared<std::vector<UnsavedRecordings::Saved>>(save(movies, *stop));
    };
    // Named rather than a temporary of the co_await: GCC 12 may destroy such a temporary twice.
    const QFuture<std::shared_ptr<std::vector<UnsavedRecordings::Saved>>> saving = QtConcurrent::run(run);
    const std::shared_ptr<std::vector<UnsavedRecordings::Saved>> saved = co_await saving;
    if (!self) {
        co_return;
    }
    std::vector<RecordingNotice> notices;
    for (const UnsavedRecordings::Saved &movie : *saved) {
        notices.push_back(noticeOf(movie));
        m_dependencies.log(notices.back().logLine());
    }
    if (m_dependencies.notifications) {
        // A quit under way waits, within its own deadline, until the desktop has them.
        m_noticesUnanswered = static_cast<int>(notices.size());
        for (const RecordingNotice &notice : notices) {
            tell(notice.request());
        }
    }
    m_saving = false;
    Q_EMIT finished();
}

QCoro::Task<void> LeftoverRecordings::tell(platform::NotificationRequest request)
{
    const QPointer<LeftoverRecordings> self(this);
    const std::shared_ptr<platform::NotificationCenter> center = m_dependencies.notifications;
    // Whether the desktop takes it or not, the log has it.
    QCoro::Task<bool> adding = center->add(std::move(request));
    co_await adding;
    if (self && --m_noticesUnanswered == 0) {
        Q_EMIT told();
    }
}

} // namespace kestrik
