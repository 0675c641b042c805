#pragma once

#include "api/Sleeper.h"

#include <memory>

namespace kestrik {

// The waits of one submission job (the service's rate limit, an upload's back-off), passed on
// to the sleeper every wait of the app goes through. It tells whether the job is waiting now,
// and can end that wait and every later one, so that a quit that cannot wait any longer ends
// a job that has only been waiting: its next request is never sent. Main thread only.
class JobSleeper final : public Sleeper
{
public:
    explicit JobSleeper(std::shared_ptr<Sleeper> sleeper);

    // Completes as the sleeper's wait does; throws CancelledError once `token` is cancelled
    // or stop() is called.
    QCoro::Task<void> sleep(std::chrono::nanoseconds duration, CancellationToken token) override;

    [[nodiscard]] bool isWaiting() const noexcept { return m_waiting > 0; }
    // Ends the wait under way, and every later one at once.
    void stop() const { m_stopped.cancel(); }

private:
    const std::shared_ptr<Sleeper> m_sleeper;
    const CancellationToken m_stopped;
    int m_waiting = 0;
};

} // namespace kestrik
