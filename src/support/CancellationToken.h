#pragma once

#include <QObject>

#include <functional>
#include <memory>

namespace kestrik {

namespace detail {
class CancellationState : public QObject
{
    Q_OBJECT
public:
    bool cancelled = false;
Q_SIGNALS:
    void cancelRequested();
};
} // namespace detail

// A small cancellation handle for coroutines, which cannot be cancelled from outside.
// Copies share one state: the owner of a running operation keeps a copy and calls
// cancel() when its result is no longer wanted (its view closed, its account switched);
// the operation stops waiting and fails with CancelledError or a cancelled transport.
// Main thread only.
class CancellationToken
{
public:
    CancellationToken();

    // A token that is never cancelled.
    static CancellationToken none();

    void cancel() const;
    [[nodiscard]] bool isCancelled() const;

    // Throws CancelledError when cancelled.
    void throwIfCancelled() const;

    // Calls `handler` once when the token is cancelled, while `context` lives.
    // Returns the connection so that a finished operation can drop it.
    QMetaObject::Connection onCancel(QObject *context, std::function<void()> handler) const;

private:
    explicit CancellationToken(std::shared_ptr<detail::CancellationState> state);
    std::shared_ptr<detail::CancellationState> m_state;
};

} // namespace kestrik
