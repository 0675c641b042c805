// A submission job's waits, on the app's real sleeper: whether the job waits now, and a stop
// that ends its wait and every later one (a quit that cannot wait any longer ends a job that
// was only waiting), whoever else may cancel it.

#include "features/capture/JobSleeper.h"

#include "support/AppError.h"
#include "testsupport/RunTask.h"

#include <gtest/gtest.h>

using namespace kestrik;
using namespace kestrik::test;
using namespace std::chrono_literals;

TEST(JobSleeper, AStopEndsTheWaitUnderWayAndEveryLaterOne)
{
    JobSleeper sleeper(Sleeper::system());
    EXPECT_FALSE(sleeper.isWaiting());
    runTask(sleeper.sleep(10ms, CancellationToken::none()));
    EXPECT_FALSE(sleeper.isWaiting()) << "a wait that ended still counts";

    QCoro::Task<void> wait = sleeper.sleep(1h, CancellationToken::none());
    EXPECT_TRUE(sleeper.isWaiting());
    sleeper.stop();
    // Were the wait only stopped, it would never end, and runTask would give up.
    EXPECT_THROW(runTask(std::move(wait), 30s), CancelledError);
    EXPECT_FALSE(sleeper.isWaiting());
    EXPECT_THROW(runTask(sleeper.sleep(1h, CancellationToken::none()), 30s), CancelledError)
        << "a wait after the stop went on";
}

TEST(JobSleeper, TheCallersCancellationStillEndsAWait)
{
    JobSleeper sleeper(Sleeper::system());
    CancellationToken token;
    QCoro::Task<void> wait = sleeper.sleep(1h, token);
    token.cancel();
    EXPECT_THROW(runTask(std::move(wait), 30s), CancelledError);
    EXPECT_FALSE(sleeper.isWaiting());

    // The job itself was not stopped: its next wait runs its course.
    runTask(sleeper.sleep(10ms, CancellationToken::none()));
}
