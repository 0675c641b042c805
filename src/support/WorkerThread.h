#pragma once

#include <QCoroFuture>
#include <QCoroTask>
#include <QtConcurrent>

#include <exception>
#include <optional>
#include <type_traits>
#include <utility>

namespace kestrik {

// Runs `work` on a thread of the global pool and resumes the caller on its own thread
// with the result, or with the exception `work` threw. For blocking file work (reading,
// hashing) that would otherwise freeze the interface. `work` must not touch objects of
// the caller's thread.
template<class Work, class Result = std::invoke_result_t<Work>>
    requires(!std::is_void_v<Result>)
QCoro::Task<Result> onWorkerThread(Work work)
{
    struct Outcome
    {
        std::optional<Result> value;
        std::exception_ptr error;
    };
    // Named, not temporaries inside the co_await: GCC 12 may destroy those twice.
    auto job = [work = std::move(work)]() mutable {
        Outcome out;
        try {
            out.value.emplace(work());
        } catch (...) {
            out.error = std::current_exception();
        }
        return out;
    };
    QFuture<Outcome> running = QtConcurrent::run(std::move(job));
    Outcome outcome = co_await running;
    if (outcome.error) {
        std::rethrow_exception(outcome.error);
    }
    co_return std::move(*outcome.value);
}

} // namespace kestrik
