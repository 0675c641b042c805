// A desktop without a notification service: results are not delivered and reminders are
// dropped, until a server takes the desktop's name on the test's own bus.

#include "NotificationSchedulerFixture.h"

#include <gtest/gtest.h>

using namespace kestrik;
using namespace kestrik::test;
using namespace std::chrono_literals;

TEST_F(NotificationsOnABus, WithoutAServiceNothingIsShownUntilOneComes)
{
    // No server: results are not delivered and reminders are dropped.
    EXPECT_FALSE(deliver(created(taskURL, 0, std::nullopt, std::nullopt)));
    EXPECT_FALSE(deliver([](NotificationScheduler &s, auto done) {
        s.notifyBulkCreateFailed(QStringLiteral("E"), QUuid::createUuid(), std::nullopt, std::move(done));
    }));
    scheduler->requestNotificationPermissionIfNeeded();
    scheduler->scheduleReminder(QStringLiteral("Dropped"), taskURL,
                                PointInTime::fromDateTime(QDateTime(QDate(2025, 3, 14), QTime(9, 0), newYork)));
    spinUntil([] { return false; }, 300ms);
    EXPECT_TRUE(scheduler->reminders().pending().empty());

    // A server that starts later is used from then on.
    startServer();
    EXPECT_EQ(show(created(taskURL, 0, std::nullopt, std::nullopt)).body, QStringLiteral("Task created"));
}
