#pragma once

#include <QCoroFuture>
#include <QCoroTask>
#include <QThreadPool>
#include <QtConcurrent>

#include <exception>
#include <optional>
#include <type_traits>
#include <utility>

namespace kestrik {

// Runs `work` on a thread of `pool` and resumes the caller on its own thread with the
// result, or with the exception `work` threw. For blocking work (reading, hashing, a
// transfer) that would otherwise freeze the interface. `work` must not touch objects of
// the caller's thread. Pass it as a named object (std::move(work)), not as a temporary
// inside the co_await: GCC 12 may destroy such a temporary twice.
template<class Work, class Result = std::invoke_result_t<Work>>
QCoro::Task<Result> onWorkerThread(QThreadPool &pool, Work work)
{
    struct Outcome
    {
        std::optional<std::conditional_t<std::is_void_v<Result>, bool, Result>> value;
        std::exception_ptr error;
    };
    // Named, not temporaries inside the co_await: GCC 12 may destroy those twice.
    auto job = [work = std::move(work)]() mutable {
        Outcome out;
        try {
            if constexpr (std::is_void_v<Result>) {
                work();
                out.value = true;
            } else {
                out.value.emplace(work());
            }
        } catch (...) {
            out.error = std::current_exception();
        }
        return out;
    };
    QFuture<Outcome> running = QtConcurrent::run(&pool, std::move(job));
    Outcome outcome = co_await running;
    if (outcome.error) {
        std::rethrow_exception(outcome.error);
    }
    if constexpr (!std::is_void_v<Result>) {
        co_return std::move(*outcome.value);
    }
}

// The same on the global pool.
template<class Work, class Result = std::invoke_result_t<Work>>
QCoro::Task<Result> onWorkerThread(Work work)
{
    return onWorkerThread(*QThreadPool::globalInstance(), std::move(work));
}

} // namespace kestrik
