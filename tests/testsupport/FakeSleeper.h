#pragma once

#include "api/Sleeper.h"
#include "support/AppError.h"

#include <QCoroSignal>
#include <QObject>
#include <QScopeGuard>

#include <chrono>
#include <vector>

namespace kestrik::test {

// A sleeper that records each wait and returns at once, or, when held, waits until the
// caller's token is cancelled (to test cancellation during a wait).
class FakeSleeper final : public QObject, public Sleeper
{
    Q_OBJECT
public:
    std::vector<std::chrono::nanoseconds> waits;
    bool hold = false;

    QCoro::Task<void> sleep(std::chrono::nanoseconds duration, CancellationToken token) override
    {
        waits.push_back(duration);
        token.throwIfCancelled();
        if (hold) {
            const auto connection = token.onCancel(this, [this] { Q_EMIT released(); });
            const auto drop = qScopeGuard([connection] { QObject::disconnect(connection); });
            Q_EMIT holding();
            token.throwIfCancelled();
            co_await qCoro(this, &FakeSleeper::released);
            token.throwIfCancelled();
        }
        co_return;
    }

    [[nodiscard]] std::vector<double> waitSeconds() const
    {
        std::vector<double> out;
        for (const auto w : waits) {
            out.push_back(std::chrono::duration<double>(w).count());
        }
        return out;
    }

Q_SIGNALS:
    void holding();
    void released();
};

} // namespace kestrik::test
