// The real sleeper, on the event loop's timers: the waits of the rate limit and of the
// upload retries run on it in the app.

#include "api/Sleeper.h"

#include "support/AppError.h"
#include "testsupport/RunTask.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QTimer>

using namespace kestrik;
using namespace kestrik::test;
using namespace std::chrono_literals;

TEST(SystemSleeper, AShortWaitCompletes)
{
    QElapsedTimer clock;
    clock.start();
    runTask(Sleeper::system()->sleep(50ms, CancellationToken::none()));
    EXPECT_GE(clock.elapsed(), 50);

    // Nothing to wait for: done at once, and still a wait the caller can await.
    runTask(Sleeper::system()->sleep(0ns, CancellationToken::none()));
}

TEST(SystemSleeper, CancellingEndsALongWaitEarly)
{
    CancellationToken token;
    QTimer::singleShot(50ms, [token] { token.cancel(); });
    QElapsedTimer clock;
    clock.start();
    // Were the wait only stopped, it would never end, and runTask would give up.
    EXPECT_THROW(runTask(Sleeper::system()->sleep(1h, token), 30s), CancelledError);
    EXPECT_LT(clock.elapsed(), 30'000);

    // A token cancelled before the wait ends it before it starts.
    EXPECT_THROW(runTask(Sleeper::system()->sleep(1h, token)), CancelledError);
}

TEST(SystemSleeper, SeveralWaitsRunSideBySide)
{
    CancellationToken cancelled;
    auto longWait = Sleeper::system()->sleep(1h, cancelled);
    runTask(Sleeper::system()->sleep(20ms, CancellationToken::none()));
    cancelled.cancel();
    EXPECT_THROW(runTask(std::move(longWait)), CancelledError);
}
