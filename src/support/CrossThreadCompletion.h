#pragma once

#include <QCoroSignal>
#include <QCoroTask>
#include <QObject>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>

namespace kestrik {

namespace detail {
class CompletionSignal : public QObject
{
    Q_OBJECT
Q_SIGNALS:
    void completed();
};
} // namespace detail

// Awaits a value that other threads deliver. `start` runs at once and receives the
// delivery function, which may be called from any thread (only its first call counts); the
// coroutine then resumes on the awaiting thread's event loop. A value that is never
// delivered leaves the coroutine suspended, so the work behind `start` must always answer.
// `start` is called before the first suspension, so the caller's function may be a local.
template<class T>
QCoro::Task<T> awaitCompletion(const std::function<void(std::function<void(T)>)> &start)
{
    // Deleted on its own thread, whichever thread lets go of it last.
    const std::shared_ptr<detail::CompletionSignal> signal(new detail::CompletionSignal,
                                                           [](detail::CompletionSignal *s) { s->deleteLater(); });
    const auto value = std::make_shared<std::optional<T>>();
    const auto delivered = std::make_shared<std::atomic<bool>>(false);
    start([signal, value, delivered](T result) {
        if (delivered->exchange(true)) {
            return;
        }
        QMetaObject::invokeMethod(
            signal.get(),
            [signal, value, result = std::move(result)]() mutable {
                value->emplace(std::move(result));
                Q_EMIT signal->completed();
            },
            Qt::QueuedConnection);
    });
    // A named awaiter: GCC 12 may destroy a temporary awaiter of a co_await twice.
    auto completed = qCoro(signal.get(), &detail::CompletionSignal::completed);
    co_await completed;
    co_return std::move(**value);
}

} // namespace kestrik
