#include "app/LeftoverRecordings.h"

#include <QPointer>
#include <QtConcurrent/QtConcurrentRun>

#include <QCoroFuture>

namespace kestrik {

LeftoverRecordings::LeftoverRecordings(QStringList movies, Dependencies dependencies, QObject *parent)
    : QObject(parent)
    , m_movies(std::move(movies))
    , m_dependencies(std::move(dependencies))
{
    if (!m_dependencies.log) {
        m_dependencies.log = writeToSessionLog;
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
    if (m_saving || m_movies.isEmpty()) {
        return;
    }
    m_saving = true;
    save();
}

void LeftoverRecordings::stop()
{
    *m_stop = true;
}

QCoro::Task<void> LeftoverRecordings::save()
{
    const QPointer<LeftoverRecordings> self(this);
    const auto run = [movies = m_movies, stop = m_stop] {
        return std::make_shared<std::vector<UnsavedRecordings::Saved>>(
            UnsavedRecordings::saveWhole(movies, std::nullopt, *stop, true));
    };
    // Named rather than a temporary of the co_await: GCC 12 may destroy such a temporary twice.
    const QFuture<std::shared_ptr<std::vector<UnsavedRecordings::Saved>>> saving = QtConcurrent::run(run);
    const std::shared_ptr<std::vector<UnsavedRecordings::Saved>> saved = co_await saving;
    if (!self) {
        co_return;
    }
    for (const UnsavedRecordings::Saved &movie : *saved) {
        const RecordingNotice notice = noticeOf(movie);
        m_dependencies.log(notice.logLine());
        if (m_dependencies.notifications) {
            // Whether the desktop takes it or not, the log has it.
            QCoro::Task<bool> adding = m_dependencies.notifications->add(notice.request());
            Q_UNUSED(adding);
        }
    }
    m_saving = false;
    Q_EMIT finished();
}

} // namespace kestrik
