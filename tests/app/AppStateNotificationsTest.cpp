// The central state with its real notifications: the submission queue's results and the
// reminder of a created task go through the D-Bus client to a small notification server on
// a bus of the test's own, and the notification's Retry runs the failed job again. Without
// a server, or with one that does not take a result in time, results come to the popover's
// banner.

#include "AppStateHarness.h"
#include "platform/FreedesktopNotificationCenter.h"
#include "testsupport/FakeNotificationServer.h"
#include "testsupport/ManualClock.h"
#include "testsupport/PrivateSessionBus.h"

#include <QSignalSpy>
#include <QTemporaryDir>

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

using namespace kestrik;
using namespace kestrik::test;
using namespace std::chrono_literals;

namespace {

class AppStateNotifications : public ::testing::Test
{
protected:
    PrivateSessionBus bus;
    QTemporaryDir folder;
    // The wait for the server to take a result runs on it.
    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
    std::shared_ptr<platform::FreedesktopNotificationCenter> center =
        std::make_shared<platform::FreedesktopNotificationCenter>(
            bus.connect(QStringLiteral("app")), QStringLiteral("KestrikBar"), QStringLiteral("app.kestrikbar.KestrikBar"));
    std::shared_ptr<NotificationScheduler> notifications = [this] {
        NotificationScheduler::Dependencies deps;
        deps.center = center;
        deps.remindersFile = folder.filePath(QStringLiteral("reminders.json"));
        deps.sleeper = clock;
        return std::make_shared<NotificationScheduler>(std::move(deps));
    }();
    AppStateHarness h{notifications};
    std::unique_ptr<FakeNotificationServer> server;
    std::atomic<int> creations{0};
    std::atomic<bool> failCreation{true};

    void SetUp() override
    {
        ASSERT_TRUE(bus.isRunning()) << "no dbus-daemon";
        notifications->registerCategories();
        h.signIn(QStringLiteral("ks_alpha"));
        h.select(QStringLiteral("w1"), QStringLiteral("L1"));
        h.fake.onHandler("POST", "list/L1/task", [this](const RecordedRequest &request) {
            ++creations;
            if (failCreation) {
                return serviceError("Database is down", 500);
            }
            const auto body = nlohmann::json::parse(request.body);
            return FakeReply::json(nlohmann::json{{"id", "t" + std::to_string(creations.load())},
                                                  {"name", body.at("name")},
                                                  {"url", "https://app.example/t/t" + std::to_string(creations.load())}}
                                       .dump());
        });
    }

    void startServer()
    {
        server = std::make_unique<FakeNotificationServer>(bus.connect(QStringLiteral("server")));
        ASSERT_TRUE(server->start());
    }

    // Submits a task and sends it to the background at once, as "Create New Task" does.
    void submitInBackground(const QString &name)
    {
        h.state->draft().setName(name);
        h.sendDraftToTheBackground();
    }

    // The banner offers the failed creation of "Call the plumber", and its Retry finds the job.
    void expectThePlumbersFailureOnTheBanner()
    {
        const std::optional<BackgroundJobResult> &banner = h.state->lastBackgroundJobResult();
        ASSERT_TRUE(banner.has_value());
        const auto *failed = std::get_if<BackgroundJobResult::CreateFailed>(&banner->outcome);
        ASSERT_NE(failed, nullptr);
        EXPECT_EQ(failed->taskName, QStringLiteral("Call the plumber"));
        EXPECT_EQ(failed->message, QStringLiteral("Database is down"));
        ASSERT_TRUE(h.state->submitQueue().failedJob(failed->retryJobID).has_value())
            << "the banner's Retry finds nothing";
    }

    bool waitForNotifications(std::size_t count)
    {
        return spinUntil([&] { return server->notifications.size() >= count; }, 20s);
    }
};

} // namespace

TEST_F(AppStateNotifications, ABackgroundFailureIsNotifiedAndItsRetryCreatesTheTaskOnce)
{
    startServer();
    submitInBackground(QStringLiteral("Call the plumber"));
    ASSERT_TRUE(waitForNotifications(1));
    const auto failed = server->notifications[0];
    EXPECT_EQ(failed.summary, QStringLiteral("Couldn't create task"));
    EXPECT_EQ(failed.body, QStringLiteral("Call the plumber: Database is down"));
    EXPECT_EQ(failed.actionKeys(), QStringList{QStringLiteral("RETRY")});
    EXPECT_EQ(h.state->submitQueue().failedJobCount(), 1);

    // Retry, with the notification left open: the job runs again and its result is
    // notified in turn.
    failCreation = false;
    server->invoke(failed.id, QStringLiteral("RETRY"), false);
    ASSERT_TRUE(waitForNotifications(2));
    const auto created = server->notifications[1];
    EXPECT_EQ(created.summary, QStringLiteral("Call the plumber"));
    EXPECT_EQ(created.body, QStringLiteral("Task created"));
    EXPECT_EQ(created.actionKeys(), (QStringList{QStringLiteral("default"), QStringLiteral("COPY_LINK")}));
    EXPECT_EQ(creations.load(), 2);
    EXPECT_EQ(h.state->submitQueue().failedJobCount(), 0);

    // The same Retry again: the job is gone, nothing is created, and that is said. Retry on
    // a notification without one does nothing.
    server->invoke(failed.id, QStringLiteral("RETRY"));
    ASSERT_TRUE(waitForNotifications(3)) << "the Retry of a job that is gone said nothing";
    EXPECT_EQ(server->notifications[2].summary, QStringLiteral("Couldn't retry"));
    EXPECT_EQ(server->notifications[2].body, AppState::retryUnavailableText());
    server->invoke(created.id, QStringLiteral("RETRY"));
    spinUntil([] { return false; }, 500ms);
    EXPECT_EQ(creations.load(), 2);
    EXPECT_EQ(server->notifications.size(), 3u);
    EXPECT_FALSE(h.state->lastBackgroundJobResult().has_value()) << "every result was notified";
}

// The app quits with a failure's notification on show: the quit waits until the server has
// shown it again in its place, its words as they were, without the Retry the ended app could
// not run.
TEST_F(AppStateNotifications, TheQuitWaitsUntilTheNotificationOnShowOffersNothing)
{
    startServer();
    submitInBackground(QStringLiteral("Call the plumber"));
    ASSERT_TRUE(waitForNotifications(1));
    ASSERT_TRUE(spinUntil([&] { return center->openCount() == 1; }, 20s));
    const FakeNotificationServer::Notification shown = server->notifications.front();
    ASSERT_FALSE(shown.actionKeys().isEmpty());

    server->answer = FakeNotificationServer::Answer::Late;
    CancellationToken deadline;
    std::optional<QCoro::Task<void>> work = h.state->quitWork(deadline);
    ASSERT_TRUE(work.has_value()) << "the quit does not wait for the server";
    ASSERT_TRUE(spinUntil([&] { return server->replacements == 1; }, 20s)) << "not shown again";
    EXPECT_FALSE(work->isReady());
    server->releaseAnswers();
    runTask(std::move(*work));
    ASSERT_EQ(server->notifications.size(), 1U);
    const FakeNotificationServer::Notification &left = server->notifications.front();
    EXPECT_EQ(left.id, shown.id);
    EXPECT_EQ(left.summary, shown.summary);
    EXPECT_EQ(left.body, shown.body);
    EXPECT_TRUE(left.actionKeys().isEmpty()) << "it offers what the ended app could not do";
}

TEST_F(AppStateNotifications, ACreatedTaskKeepsItsReminderUntilItsTime)
{
    startServer();
    failCreation = false;
    const PointInTime due = PointInTime::fromDateTime(QDateTime::currentDateTimeUtc().addDays(2));
    h.state->draft().setName(QStringLiteral("Renew the lease"));
    h.state->draft().setDueDate(due);
    h.state->draft().setIncludeDueTime(true);
    h.state->draft().setReminderEnabled(true);
    h.state->draft().setReminderLeadMinutes(30);
    h.state->submitDraft();
    ASSERT_TRUE(spinUntil([&] { return notifications->reminders().pending().size() == 1; }, 20s));
    const PendingReminder kept = notifications->reminders().pending().front();
    EXPECT_EQ(kept.taskName, QStringLiteral("Renew the lease"));
    EXPECT_EQ(kept.taskURL, QStringLiteral("https://app.example/t/t1"));
    const QDateTime fire = due.addingSeconds(-30 * 60).toDateTime();
    EXPECT_LE(std::abs(kept.dueMoment(QTimeZone::systemTimeZone()).secsTo(fire)), 1);
    EXPECT_TRUE(server->notifications.empty()) << "nothing shows before its time";
}

TEST_F(AppStateNotifications, WithoutANotificationServiceTheBannerShowsTheResult)
{
    failCreation = false;
    submitInBackground(QStringLiteral("Water the plants"));
    ASSERT_TRUE(spinUntil([&] { return h.state->lastBackgroundJobResult().has_value(); }, 20s));
    // Of the account signed in (user 1), whose session shows it.
    EXPECT_EQ(*h.state->lastBackgroundJobResult(),
              (BackgroundJobResult{BackgroundJobResult::Success{QStringLiteral("Water the plants"),
                                                                QStringLiteral("https://app.example/t/t1")},
                                   1}));
}

// A server that holds its name but does not answer (busy, or stopped) takes a background
// job's failure late: the banner offers it, with its Retry, once the server has not taken it
// in time, and the server's late answer adds nothing to the banner. Both then offer the same
// retry, which runs the job once.
TEST_F(AppStateNotifications, AFailureTheServerHoldsReachesTheBannerAndItsRetryRunsOnce)
{
    startServer();
    server->answer = FakeNotificationServer::Answer::Late;
    submitInBackground(QStringLiteral("Call the plumber"));
    ASSERT_TRUE(spinUntil([&] { return server->heldAnswers() == 1; }, 20s)) << "not handed to the server";
    // The job's result is handled: the status item counts no job, whatever the server does.
    EXPECT_EQ(h.state->submitQueue().backgroundedCount(), 0);
    EXPECT_EQ(h.state->submitQueue().pendingCount(), 0);

    clock->advance(NotificationScheduler::resultDeliveryWait - 1ms);
    QCoreApplication::processEvents();
    EXPECT_FALSE(h.state->lastBackgroundJobResult().has_value()) << "shown before the server had its time";
    clock->advance(1ms);
    ASSERT_TRUE(spinUntil([&] { return h.state->lastBackgroundJobResult().has_value(); }, 20s))
        << "the result is shown nowhere while the server holds it";
    ASSERT_NO_FATAL_FAILURE(expectThePlumbersFailureOnTheBanner());
    const std::optional<BackgroundJobResult> banner = h.state->lastBackgroundJobResult();

    // The server answers at last: its notification is shown, and the banner stays as it is.
    QSignalSpy bannerChanges(h.state.get(), &AppState::lastBackgroundJobResultChanged);
    server->answer = FakeNotificationServer::Answer::AtOnce;
    server->releaseAnswers();
    ASSERT_TRUE(spinUntil([&] { return center->openCount() == 1; }, 20s)) << "the late answer was not taken";
    QCoreApplication::processEvents();
    EXPECT_EQ(bannerChanges.count(), 0);
    EXPECT_EQ(h.state->lastBackgroundJobResult(), banner);
    ASSERT_EQ(server->notifications.size(), 1u);
    EXPECT_EQ(server->notifications[0].body, QStringLiteral("Call the plumber: Database is down"));

    // The notification's Retry runs the job; the banner's Retry then finds it gone.
    failCreation = false;
    server->invoke(server->notifications[0].id, QStringLiteral("RETRY"), false);
    ASSERT_TRUE(waitForNotifications(2));
    EXPECT_EQ(server->notifications[1].body, QStringLiteral("Task created"));
    EXPECT_EQ(creations.load(), 2);
    h.state->submitQueue().retry(*banner->retryJobID(), h.state->client(), {}, true);
    EXPECT_EQ(h.state->submitQueue().pendingCount(), 0) << "the job ran a second time";
    EXPECT_EQ(h.state->submitQueue().failedJobCount(), 0);
}

// A failure the server held reached the banner, and the user dismissed it, which lets its
// job go. The server then shows the failure's notification after all: its Retry finds
// nothing to run, and says so rather than doing nothing.
TEST_F(AppStateNotifications, ALateNotificationsRetryOfAJobThatIsGoneSaysSo)
{
    startServer();
    server->answer = FakeNotificationServer::Answer::Late;
    submitInBackground(QStringLiteral("Call the plumber"));
    ASSERT_TRUE(spinUntil([&] { return server->heldAnswers() == 1; }, 20s)) << "not handed to the server";
    clock->advance(NotificationScheduler::resultDeliveryWait);
    ASSERT_TRUE(spinUntil([&] { return h.state->lastBackgroundJobResult().has_value(); }, 20s));
    const std::optional<QUuid> retryID = h.state->lastBackgroundJobResult()->retryJobID();
    ASSERT_TRUE(retryID.has_value());

    // Dismissed, as the banner's dismiss button does.
    h.state->submitQueue().discardFailed(*retryID);
    h.state->setLastBackgroundJobResult(std::nullopt);

    server->answer = FakeNotificationServer::Answer::AtOnce;
    server->releaseAnswers();
    ASSERT_TRUE(waitForNotifications(1));
    failCreation = false;
    server->invoke(server->notifications[0].id, QStringLiteral("RETRY"), false);
    ASSERT_TRUE(waitForNotifications(2)) << "the Retry said nothing";
    EXPECT_EQ(server->notifications[1].body, AppState::retryUnavailableText());
    EXPECT_EQ(creations.load(), 1) << "something was sent again";
    EXPECT_EQ(h.state->submitQueue().pendingCount(), 0);
}

namespace {

// How a background failure's notification leaves the desktop.
struct NotificationEnd
{
    const char *name;
    std::function<void(std::unique_ptr<FakeNotificationServer> &server, uint id)> end;
    // The user answered it: nothing is left to offer elsewhere.
    bool answered;
    // The user's answer was its Retry, which ran the job.
    bool retried;
};

void PrintTo(const NotificationEnd &road, std::ostream *out)
{
    *out << road.name;
}

class AFailuresNotificationEnds : public AppStateNotifications, public ::testing::WithParamInterface<NotificationEnd>
{
};

} // namespace

// A task sent to the background fails and its notification shows. When the notification
// leaves the desktop without the user's answer (it expires, the server closes it, with or
// without saying why, or the server leaves the bus), nothing offers the task any more: it
// comes to the banner with its Retry, which creates it once. One the user dismissed, or
// answered with its Retry, brings nothing to the banner.
TEST_P(AFailuresNotificationEnds, UnansweredItComesToTheBannerWithItsRetry)
{
    const NotificationEnd &road = GetParam();
    startServer();
    submitInBackground(QStringLiteral("Call the plumber"));
    ASSERT_TRUE(waitForNotifications(1));
    ASSERT_TRUE(spinUntil([&] { return center->openCount() == 1; }, 20s)) << "the notification was not taken";
    EXPECT_FALSE(h.state->lastBackgroundJobResult().has_value()) << "on the banner while its notification shows";
    const uint id = server->notifications[0].id;

    failCreation = false;
    road.end(server, id);
    if (road.retried) {
        ASSERT_TRUE(waitForNotifications(2)) << "its Retry ran nothing";
        EXPECT_EQ(server->notifications[1].body, QStringLiteral("Task created"));
    } else {
        ASSERT_TRUE(spinUntil([&] { return center->openCount() == 0; }, 20s)) << "the notification did not close";
    }
    for (int turn = 0; turn < 5; ++turn) {
        QCoreApplication::processEvents(); // the banner is written on a later turn of the loop
    }
    if (road.answered) {
        EXPECT_FALSE(h.state->lastBackgroundJobResult().has_value()) << "an answered notification reached the banner";
        EXPECT_EQ(creations.load(), road.retried ? 2 : 1);
        EXPECT_EQ(h.state->submitQueue().failedJobCount(), road.retried ? 0 : 1);
        return;
    }

    ASSERT_TRUE(spinUntil([&] { return h.state->lastBackgroundJobResult().has_value(); }, 20s))
        << "the failed task is offered nowhere";
    ASSERT_NO_FATAL_FAILURE(expectThePlumbersFailureOnTheBanner());
    EXPECT_EQ(creations.load(), 1);

    h.state->retryBackgroundJobResult();
    ASSERT_TRUE(spinUntil([&] { return h.state->submitQueue().pendingCount() == 0; }, 20s));
    EXPECT_EQ(creations.load(), 2);
    EXPECT_EQ(h.state->submitQueue().failedJobCount(), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Roads, AFailuresNotificationEnds,
    ::testing::Values(
        NotificationEnd{"Expired", [](auto &server, uint id) { server->close(id, 1); }, false, false},
        NotificationEnd{"ClosedByTheServer", [](auto &server, uint id) { server->close(id, 3); }, false, false},
        NotificationEnd{"ClosedForNoGivenReason", [](auto &server, uint id) { server->close(id, 4); }, false, false},
        NotificationEnd{"TheServerLeftTheBus", [](auto &server, uint) { server.reset(); }, false, false},
        NotificationEnd{"DismissedByTheUser", [](auto &server, uint id) { server->close(id, 2); }, true, false},
        NotificationEnd{"RetriedThenExpired",
                        [](auto &server, uint id) {
                            server->invoke(id, QStringLiteral("RETRY"), false);
                            server->close(id, 1);
                        },
                        true, true}),
    [](const ::testing::TestParamInfo<NotificationEnd> &info) { return std::string(info.param.name); });

// Two background failures reach the banner while the server holds their notifications: the
// first shows, the second waits behind it. The server then shows both, late. The first's
// notification creates its task with Retry: the banner offers that task no longer, and the
// second shows at once. The second's notification then expires: the banner keeps offering
// it once, and nothing waits behind it.
TEST_F(AppStateNotifications, ABannerAnsweredFromItsLateNotificationGivesWayAtOnce)
{
    startServer();
    server->answer = FakeNotificationServer::Answer::Late;
    // One after the other: jobs in the background run side by side and may fail in any order.
    submitInBackground(QStringLiteral("Call the plumber"));
    ASSERT_TRUE(spinUntil([&] { return server->heldAnswers() == 1; }, 20s)) << "not handed to the server";
    submitInBackground(QStringLiteral("Book the electrician"));
    ASSERT_TRUE(spinUntil([&] { return server->heldAnswers() == 2; }, 20s)) << "not handed to the server";
    clock->advance(NotificationScheduler::resultDeliveryWait);
    ASSERT_TRUE(spinUntil([&] { return h.state->lastBackgroundJobResult().has_value(); }, 20s));
    EXPECT_EQ(h.failedTaskOnTheBanner(), "Call the plumber");
    for (int turn = 0; turn < 5; ++turn) {
        QCoreApplication::processEvents(); // the second is written on a later turn of the loop
    }
    EXPECT_EQ(h.failedTaskOnTheBanner(), "Call the plumber") << "the second did not wait";

    server->answer = FakeNotificationServer::Answer::AtOnce;
    server->releaseAnswers();
    ASSERT_TRUE(spinUntil([&] { return center->openCount() == 2; }, 20s)) << "the late answers were not taken";
    ASSERT_EQ(server->notifications.size(), 2u);
    ASSERT_EQ(server->notifications[0].body, QStringLiteral("Call the plumber: Database is down"));
    failCreation = false;
    server->invoke(server->notifications[0].id, QStringLiteral("RETRY"));
    ASSERT_TRUE(waitForNotifications(3));
    EXPECT_EQ(server->notifications[2].body, QStringLiteral("Task created"));
    EXPECT_EQ(creations.load(), 3);
    ASSERT_TRUE(spinUntil([&] { return h.failedTaskOnTheBanner() == "Book the electrician"; }, 20s))
        << "the banner still offers a task created from its notification, and the next failure waits unseen";

    server->close(server->notifications[1].id, 1);
    ASSERT_TRUE(spinUntil([&] { return center->openCount() == 1; }, 20s));
    for (int turn = 0; turn < 5; ++turn) {
        QCoreApplication::processEvents();
    }
    EXPECT_EQ(h.failedTaskOnTheBanner(), "Book the electrician");
    h.state->retryBackgroundJobResult();
    EXPECT_FALSE(h.state->lastBackgroundJobResult().has_value()) << "the failure was offered twice";
    ASSERT_TRUE(waitForNotifications(4));
    EXPECT_EQ(creations.load(), 4);
}
