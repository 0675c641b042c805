#include "api/Sleeper.h"

#include "support/AppError.h"

#include <QCoroTimer>
#include <QScopeGuard>
#include <QTimer>

namespace kestrik {

namespace {

// Awaits the timer itself: QCoro resumes the coroutine on its timeout. A cancellation
// restarts the timer at 0 instead of stopping it, since a stopped timer never times out
// and the waiting coroutine would never resume.
class TimerSleeper final : public Sleeper
{
public:
    QCoro::Task<void> sleep(std::chrono::nanoseconds duration, CancellationToken token) override
    {
        token.throwIfCancelled();
        QTimer timer;
        timer.setSingleShot(true);
        timer.setTimerType(Qt::PreciseTimer);
        const auto cancelConnection = token.onCancel(&timer, [&timer] { timer.start(0); });
        const auto dropCancel = qScopeGuard([cancelConnection] { QObject::disconnect(cancelConnection); });
        timer.start(std::chrono::ceil<std::chrono::milliseconds>(duration));
        co_await timer;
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
