/*
 * Merges two ways of ending a wait into one token for the wrapped sleeper and counts the waits
 * under way.
 */
#include "features/capture/JobSleeper.h"

#include <QObject>
#include <QScopeGuard>

namespace kestrik {

JobSleeper::JobSleeper(std::shared_ptr<Sleeper> sleeper)
    : m_sleeper(std::move(sleeper))
{
}

QCoro::Task<void> JobSleeper::sleep(std::chrono::nanoseconds duration, CancellationToken token)
{
    // The caller's cancellation or the job's stop, whichever comes first, ends the wait.
    const CancellationToken either;
    // Lives as long as the wait and bounds both connections to it.
    QObject whileWaiting;
    token.onCancel(&whileWaiting, [either] { either.cancel(); });
    m_stopped.onCancel(&whileWaiting, [either] { either.cancel(); });
    // Covers a cancellation or stop() that came before the connections were made.
    if (token.isCancelled() || m_stopped.isCancelled()) {
        either.cancel();
    }
    const std::shared_ptr<Sleeper> sleeper = m_sleeper;
    ++m_waiting;
    const auto waited = qScopeGuard([this] { --m_waiting; });
    co_await sleeper->sleep(duration, either);
}

} // namespace kestrik
