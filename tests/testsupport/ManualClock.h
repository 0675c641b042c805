#pragma once

#include "api/Sleeper.h"
#include "support/AppError.h"

#include <QObject>

#include <algorithm>
#include <chrono>
#include <coroutine>
#include <functional>
#include <memory>
#include <vector>

namespace kestrik::test {

// A clock that moves only when the test says so, and a sleeper on that clock: every sleep
// ends when advance() passes its deadline (earliest first, each resumed before the next is
// looked at, so a loop that sleeps again joins the same advance), or at once with
// CancelledError when its token is cancelled.
class ManualClock final : public QObject, public Sleeper
{
public:
    using TimePoint = std::chrono::steady_clock::time_point;

    [[nodiscard]] TimePoint now() const { return m_now; }
    [[nodiscard]] std::function<TimePoint()> clock() const
    {
        return [this] { return m_now; };
    }
    // Seconds since the clock's start.
    [[nodiscard]] double seconds() const { return std::chrono::duration<double>(m_now - TimePoint()).count(); }

    [[nodiscard]] std::size_t pendingSleeps() const { return m_waiters.size(); }

    QCoro::Task<void> sleep(std::chrono::nanoseconds duration, CancellationToken token) override
    {
        token.throwIfCancelled();
        auto waiter = std::make_shared<Waiter>();
        waiter->deadline = m_now + std::chrono::duration_cast<TimePoint::duration>(duration);
        m_waiters.push_back(waiter);
        const auto connection = token.onCancel(this, [this, waiter] {
            waiter->cancelled = true;
            wake(waiter);
        });
        // A named awaiter: GCC 12 may destroy a temporary awaiter of a co_await twice.
        Suspend suspend{waiter};
        co_await suspend;
        QObject::disconnect(connection);
        token.throwIfCancelled();
    }

    void advance(std::chrono::nanoseconds by)
    {
        const TimePoint target = m_now + std::chrono::duration_cast<TimePoint::duration>(by);
        for (;;) {
            const auto due = std::min_element(m_waiters.begin(), m_waiters.end(),
                                              [](const auto &a, const auto &b) { return a->deadline < b->deadline; });
            if (due == m_waiters.end() || (*due)->deadline > target) {
                break;
            }
            m_now = std::max(m_now, (*due)->deadline);
            wake(*due);
        }
        m_now = target;
    }

    void advanceSeconds(double seconds)
    {
        advance(std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::duration<double>(seconds)));
    }

private:
    struct Waiter
    {
        TimePoint deadline;
        std::coroutine_handle<> handle;
        bool cancelled = false;
    };
    struct Suspend
    {
        std::shared_ptr<Waiter> waiter;
        bool await_ready() const noexcept { return false; }
        void await_suspend(std::coroutine_handle<> handle) noexcept { waiter->handle = handle; }
        void await_resume() const noexcept {}
    };

    // By value: the waiter leaves the list before it is resumed.
    void wake(std::shared_ptr<Waiter> waiter)
    {
        const auto found = std::find(m_waiters.begin(), m_waiters.end(), waiter);
        if (found == m_waiters.end()) {
            return;
        }
        m_waiters.erase(found);
        if (waiter->handle) {
            waiter->handle.resume();
        }
    }

    TimePoint m_now{};
    std::vector<std::shared_ptr<Waiter>> m_waiters;
};

} // namespace kestrik::test
