/*
 * Copies of a token share one state object holding a flag and a signal; cancelling sets the flag,
 * then signals the handlers, and a null state marks a token that cannot be cancelled.
 */
#include "support/CancellationToken.h"

#include "support/AppError.h"

namespace kestrik {

CancellationToken::CancellationToken()
    : m_state(std::make_shared<detail::CancellationState>())
{
}

CancellationToken::CancellationToken(std::shared_ptr<detail::CancellationState> state)
    : m_state(std::move(state))
{
}

CancellationToken CancellationToken::none()
{
    return CancellationToken(nullptr);
}

void CancellationToken::cancel() const
{
    if (!m_state || m_state->cancelled) {
        return;
    }
    // Set before the signal, so a handler that asks isCancelled() gets true and one that calls
    // cancel() again returns at once.
    m_state->cancelled = true;
    Q_EMIT m_state->cancelRequested();
}

bool CancellationToken::isCancelled() const
{
    return m_state && m_state->cancelled;
}

void CancellationToken::throwIfCancelled() const
{
    if (isCancelled()) {
        throw CancelledError();
    }
}

QMetaObject::Connection CancellationToken::onCancel(QObject *context, std::function<void()> handler) const
{
    if (!m_state) {
        return {};
    }
    // The signal goes out once, so a handler connected after cancellation is not called.
    return QObject::connect(m_state.get(), &detail::CancellationState::cancelRequested, context,
                            std::move(handler), Qt::SingleShotConnection);
}

} // namespace kestrik
