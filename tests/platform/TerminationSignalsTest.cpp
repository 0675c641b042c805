#include "platform/TerminationSignals.h"
#include "testsupport/RunTask.h"

#include <gtest/gtest.h>

#include <csignal>
#include <vector>

using kestrik::platform::TerminationSignals;
using kestrik::test::spinUntil;

// Each signal that asks the program to end reaches the event loop with its number, also two
// in a row; one that comes once the watcher is gone, as the program is ending after its
// event loop, is dropped: the process goes on to end as it was.
TEST(TerminationSignals, EachReachesTheEventLoopAndOneAfterTheWatcherIsDropped)
{
    std::vector<int> received;
    {
        TerminationSignals watcher;
        QObject::connect(&watcher, &TerminationSignals::received,
                         [&received](int signalNumber) { received.push_back(signalNumber); });
        const std::vector<int> sent{SIGTERM, SIGINT, SIGHUP, SIGTERM, SIGHUP};
        for (const int signalNumber : sent) {
            ASSERT_EQ(::raise(signalNumber), 0);
        }
        ASSERT_TRUE(spinUntil([&] { return received.size() >= sent.size(); }));
        EXPECT_EQ(received, sent);
    }
    ASSERT_EQ(::raise(SIGTERM), 0);
    ASSERT_EQ(::raise(SIGHUP), 0);
    EXPECT_EQ(received.size(), 5u);
}
