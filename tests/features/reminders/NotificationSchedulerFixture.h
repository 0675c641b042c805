#pragma once

// Notifications through the real D-Bus client against a small notification server, each test
// on a bus of its own: a scheduler as at one launch of the program, on a reminders file of the
// test's and a wall clock it sets, the server it starts (again) when it likes, and what the
// user's answers to the notifications did.

#include "features/reminders/NotificationScheduler.h"
#include "platform/FreedesktopNotificationCenter.h"
#include "testsupport/FakeNotificationServer.h"
#include "testsupport/ManualClock.h"
#include "testsupport/PrivateSessionBus.h"
#include "testsupport/RunTask.h"

#include <QDateTime>
#include <QStringList>
#include <QTemporaryDir>
#include <QTimeZone>
#include <QUrl>
#include <QUuid>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace kestrik::test {

inline const QTimeZone newYork("America/New_York");
inline const QString taskURL = QStringLiteral("https://app.kestrik.example/t/86a1");
inline const QString appID = QStringLiteral("app.kestrikbar.KestrikBar");

using Post = std::function<void(NotificationScheduler &, SubmissionNotifier::DeliveryCallback)>;

class NotificationsOnABus : public ::testing::Test
{
protected:
    PrivateSessionBus bus;
    std::unique_ptr<FakeNotificationServer> server;
    std::shared_ptr<platform::FreedesktopNotificationCenter> center;
    std::unique_ptr<NotificationScheduler> scheduler;
    QTemporaryDir folder;
    QDateTime now = QDateTime(QDate(2025, 3, 14), QTime(8, 0), newYork);
    std::vector<QString> copied;
    std::vector<QUrl> opened;
    std::vector<QUuid> retried;
    // The wait for the server to take a result runs on it.
    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();

    void SetUp() override
    {
        ASSERT_TRUE(bus.isRunning()) << "no dbus-daemon";
        launch();
    }

    // The program starts (again): a scheduler of its own, on the same reminders file.
    void launch()
    {
        scheduler.reset();
        center = std::make_shared<platform::FreedesktopNotificationCenter>(bus.connect(QStringLiteral("app")),
                                                                           QStringLiteral("KestrikBar"), appID);
        NotificationScheduler::Dependencies deps;
        deps.center = center;
        deps.remindersFile = folder.filePath(QStringLiteral("reminders.json"));
        deps.clock = WallClock{[this] { return now; }, newYork};
        deps.copyText = [this](const QString &text) { copied.push_back(text); };
        deps.openURL = [this](const QUrl &url) {
            opened.push_back(url);
            return true;
        };
        deps.sleeper = clock;
        scheduler = std::make_unique<NotificationScheduler>(std::move(deps));
        scheduler->registerCategories();
        scheduler->setRetryHandler([this](const QUuid &id) { retried.push_back(id); });
    }

    void startServer(QStringList capabilities = {QStringLiteral("actions"), QStringLiteral("body")})
    {
        server.reset();
        server = std::make_unique<FakeNotificationServer>(bus.connect(QStringLiteral("server")), capabilities);
        ASSERT_TRUE(server->start());
    }

    // Keeps a reminder of `name` due at 9:00 and waits until it is kept.
    void keepReminder(const QString &name)
    {
        const std::size_t before = scheduler->reminders().pending().size();
        scheduler->scheduleReminder(name, taskURL,
                                    PointInTime::fromDateTime(QDateTime(QDate(2025, 3, 14), QTime(9, 0), newYork)));
        ASSERT_TRUE(spinUntil([&] { return scheduler->reminders().pending().size() == before + 1; },
                              std::chrono::seconds(20)));
    }

    // A server that holds its answers: a reminder of `name` kept for 9:00 is handed to it
    // when the clock gets there, and waits for the answer.
    void handOverWithTheAnswerHeld(const QString &name)
    {
        startServer();
        scheduler->startReminders();
        ASSERT_NO_FATAL_FAILURE(keepReminder(name));
        server->answer = FakeNotificationServer::Answer::Late;
        now = QDateTime(QDate(2025, 3, 14), QTime(9, 0), newYork);
        scheduler->reminders().checkNow();
        ASSERT_TRUE(spinUntil([&] { return server->heldAnswers() == 1; }, std::chrono::seconds(20)))
            << "not handed over";
    }

    // The bodies of the notifications the server showed, in order.
    QStringList shownBodies() const
    {
        QStringList bodies;
        for (const auto &notification : server->notifications) {
            bodies << notification.body;
        }
        return bodies;
    }

    // Posts through `post` and gives whether it was delivered: its first answer. A result
    // that offers a retry is answered again, "not delivered", should its notification
    // later close unanswered, long after this returns.
    bool deliver(const Post &post)
    {
        const auto answers = std::make_shared<std::vector<bool>>();
        post(*scheduler, [answers](bool delivered) { answers->push_back(delivered); });
        EXPECT_TRUE(spinUntil([&] { return !answers->empty(); }, std::chrono::seconds(20))) << "no delivery answer";
        return !answers->empty() && answers->front();
    }

    // Posts and waits for the server to show it.
    const FakeNotificationServer::Notification &show(const Post &post)
    {
        const std::size_t before = server->notifications.size();
        EXPECT_TRUE(deliver(post));
        EXPECT_TRUE(spinUntil([&] { return server->notifications.size() > before; }, std::chrono::seconds(20)))
            << "nothing shown";
        return server->notifications.back();
    }

    // Everything the responses so far have done, once a last, known response has come
    // through after them: the bus keeps one sender's signals in order.
    void settleResponses()
    {
        const QString markerURL = QStringLiteral("https://marker.example/");
        const auto &marker = show([](NotificationScheduler &s, auto done) {
            s.notifyTaskCreated(QStringLiteral("marker"), QStringLiteral("https://marker.example/"), 0,
                                std::nullopt, std::nullopt, std::nullopt, std::move(done));
        });
        const uint id = marker.id;
        ASSERT_TRUE(spinUntil([&] { return center->openCount() >= 1; }));
        server->invoke(id, NotificationScheduler::copyLinkAction);
        ASSERT_TRUE(spinUntil([&] { return !copied.empty() && copied.back() == markerURL; }, std::chrono::seconds(20)));
        copied.pop_back();
    }

    static Post created(std::optional<QString> url, int failures, std::optional<QString> message,
                        std::optional<QUuid> retryID)
    {
        return [=](NotificationScheduler &s, auto done) {
            s.notifyTaskCreated(QStringLiteral("Call the plumber"), url, failures, message, retryID, std::nullopt,
                                std::move(done));
        };
    }
};

} // namespace kestrik::test
