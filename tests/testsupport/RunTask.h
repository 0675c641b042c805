#pragma once

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>

#include <QCoroTask>

#include <chrono>
#include <exception>
#include <optional>

namespace kestrik::test {

namespace detail {
template<class T>
struct TaskOutcome
{
    std::optional<T> value;
    std::exception_ptr error;
    bool done = false;
    QEventLoop *loop = nullptr;
};
template<>
struct TaskOutcome<void>
{
    std::exception_ptr error;
    bool done = false;
    QEventLoop *loop = nullptr;
};

template<class T>
QCoro::Task<void> drive(QCoro::Task<T> task, TaskOutcome<T> *outcome)
{
    try {
        if constexpr (std::is_void_v<T>) {
            co_await task;
        } else {
            outcome->value.emplace(co_await task);
        }
    } catch (...) {
        outcome->error = std::current_exception();
    }
    outcome->done = true;
    if (outcome->loop) {
        outcome->loop->quit();
    }
}
} // namespace detail

// Runs a coroutine to its end in a nested event loop and gives its result, or rethrows
// its exception. A coroutine still running after `limit` aborts the test run: its frame
// would otherwise resume into this function's released stack.
template<class T>
T runTask(QCoro::Task<T> task, std::chrono::milliseconds limit = std::chrono::seconds(60))
{
    detail::TaskOutcome<T> outcome;
    QEventLoop loop;
    outcome.loop = &loop;
    auto driver = detail::drive(std::move(task), &outcome);
    if (!outcome.done) {
        QTimer::singleShot(limit, &loop, &QEventLoop::quit);
        loop.exec();
    }
    if (!outcome.done) {
        qFatal("A coroutine under test did not finish in time");
    }
    if (outcome.error) {
        std::rethrow_exception(outcome.error);
    }
    if constexpr (!std::is_void_v<T>) {
        return std::move(*outcome.value);
    }
}

// Runs the event loop until `predicate` holds or `limit` passes; returns whether it held.
// What held is not asked again: a predicate over another thread's state (a fake server's
// requests in flight) can stop holding a moment later, and the wait still ended on it.
template<class Predicate>
bool spinUntil(Predicate predicate, std::chrono::milliseconds limit = std::chrono::seconds(10))
{
    bool held = predicate();
    if (held) {
        return true;
    }
    QEventLoop loop;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (predicate()) {
            held = true;
            loop.quit();
        }
    });
    QTimer::singleShot(limit, &loop, &QEventLoop::quit);
    poll.start(5);
    loop.exec();
    return held || predicate();
}

} // namespace kestrik::test
