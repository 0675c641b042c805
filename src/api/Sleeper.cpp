#include "api/Sleeper.h"

#include "support/AppError.h"

#include <QCoroSignal>
#include <QScopeGuard>
#include <QTimer>

namespace kestrik {

namespace {

class TimerSleeper final : public Sleeper
{
public:
    QCoro::Task<void> sleep(std::chrono::nanoseconds duration, CancellationToken token) override
    {
        token.throwIfCancelled();
        QTimer timer;
        timer.setSingleShot(true);
        timer.setTimerType(Qt::PreciseTimer);
        const auto cancelConnection = token.onCancel(&timer, [&timer] {
            timer.stop();
            timer.setInterval(0);
            timer.start();
        });
        const auto dropCancel = qScopeGuard([cancelConnection] { QObject::disconnect(cancelConnection); });
        timer.start(std::chrono::duration_cast<std::chrono::milliseconds>(duration));
        co_await qCoro(&timer, &QTimer::timeout);
        token.throwIfCancelled();
    }
};

} // namespace

std::shared_ptr<Sleeper> Sleeper::system()
{
    static const auto instance = std::make_shared<TimerSleeper>();
    return instance;
}

} // namespace kestrik
