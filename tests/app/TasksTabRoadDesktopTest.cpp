// The desktop roads of the Tasks tab: due tasks in their sections, searched and completed, and
// "Remind me" as the desktop's notification service comes, and a reminder set just before the
// session ends the app.

#include "app/RoadOfOneTaskSignedIn.h"
#include "testsupport/FakeNotificationServer.h"
#include "testsupport/KeptReminder.h"

#include <QDBusConnection>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <iostream>
#include <mutex>
#include <ostream>
#include <string>
#include <vector>

namespace kestrik::test {

// The Tasks tab of a signed-in launch with the due-count badge on: the user's open tasks in
// their due-date sections, narrowed by a search and completed from a row's "More actions"
// menu, each load asked for once whether the tab or the badge wants it. What the tab shows
// is read back through its rows' "Copy link", one row after the other.
class TasksTabRoad : public RoadOfOneTaskSignedIn
{
protected:
    TasksTabRoad() { m_launchSettings.insert(QStringLiteral("showDueCountBadge"), true); }

    struct Listed
    {
        QString id;
        QString name;
        QDateTime due;
        std::int64_t assignee;
    };

    void scriptService() override
    {
        RoadOfOneTaskSignedIn::scriptService();
        const QDateTime now = QDateTime::currentDateTime();
        // Due today whatever the hour: a minute ago, or a second into the day just begun.
        const QDateTime today = std::max(now.addSecs(-60), QDateTime(now.date(), QTime(0, 0, 1)));
        m_tasks = {{QStringLiteral("86later"), QStringLiteral("Order the spare parts"), now.addDays(3), 7001},
                   {QStringLiteral("86plumber"), QStringLiteral("Call the plumber"), today, 7001},
                   {QStringLiteral("86alex"), QStringLiteral("Check the alarm"), QDateTime(now.date(), QTime(0, 0)), 7002},
                   {QStringLiteral("86overdue"), QStringLiteral("Renew the boiler certificate"), now.addDays(-2), 7001}};
        fake().onHandler("GET", "team/301/task", [this](const RecordedRequest &) { return openTasks(); });
        fake().onHandler("PUT", "task/86plumber", [this](const RecordedRequest &request) {
            std::lock_guard lock(m_tasksMutex);
            std::erase_if(m_tasks, [](const Listed &task) { return task.id == QLatin1String("86plumber"); });
            return FakeReply::json(R"({"id":"86plumber","name":"Call the plumber","status":)"
                                   + QJsonDocument(RoadService::bodyOf(request)).toJson(QJsonDocument::Compact)
                                         .toStdString()
                                   + "}");
        });
    }

    FakeReply openTasks()
    {
        std::lock_guard lock(m_tasksMutex);
        QJsonArray tasks;
        for (const Listed &task : m_tasks) {
            tasks.append(QJsonObject{
                {QStringLiteral("id"), task.id},
                {QStringLiteral("name"), task.name},
                {QStringLiteral("url"), RoadService::taskURL(task.id)},
                {QStringLiteral("due_date"), QString::number(task.due.toMSecsSinceEpoch())},
                {QStringLiteral("status"),
                 QJsonObject{{QStringLiteral("status"), QStringLiteral("to do")}, {QStringLiteral("color"), QStringLiteral("#d3d3d3")}}},
                {QStringLiteral("list"), QJsonObject{{QStringLiteral("id"), QStringLiteral("901")}, {QStringLiteral("name"), listName}}},
                {QStringLiteral("assignees"), QJsonArray{QJsonObject{{QStringLiteral("id"), static_cast<qint64>(task.assignee)}}}}});
        }
        return FakeReply::json(
            QJsonDocument(QJsonObject{{QStringLiteral("tasks"), tasks}, {QStringLiteral("last_page"), true}})
                .toJson(QJsonDocument::Compact)
                .toStdString());
    }

    // With the keyboard on the first row's "Copy link": copies each row's address in turn,
    // moving on by the five controls of a row's bar, and gives them in the order shown.
    QStringList copyLinksOfRows(int rows)
    {
        QStringList links;
        for (int row = 0; row < rows; ++row) {
            if (row > 0) {
                for (int control = 0; control < 5; ++control) {
                    key(QStringLiteral("Tab"));
                }
            }
            setClipboardText(QString());
            key(QStringLiteral("space"));
            spinUntil([] { return !clipboardText().isEmpty(); }, stepLimit);
            links << clipboardText();
        }
        return links;
    }

    // Opens the popover on the Tasks tab, the keyboard on the first row's "Copy link".
    void openTasksTabOnItsFirstRow()
    {
        click(m_icon->center());
        ASSERT_FALSE(waitForPopover(QSize(380, 150)).isNull()) << "no signed-in popover";
        std::optional<QRect> tab = settledPopoverGeometry();
        ASSERT_TRUE(tab);
        // The popover opens on the tab it was closed on; else the "Tasks" segment.
        if (tab->height() < 450) {
            ASSERT_NO_FATAL_FAILURE(press(QStringLiteral("Tasks"), QStringLiteral("check box")));
            ASSERT_TRUE(spinUntil([] { return popoverGeometry() && popoverGeometry()->height() >= 450; }, stepLimit))
                << "the tab did not grow to hold its sections";
            tab = settledPopoverGeometry();
            ASSERT_TRUE(tab);
        }
        // From the search field: the three chips, then the first row's "Copy link".
        ASSERT_NO_FATAL_FAILURE(press(QStringLiteral("Search tasks"), QStringLiteral("text")));
        for (int i = 0; i < 4; ++i) {
            key(QStringLiteral("Tab"));
        }
    }

    QString remindersFile() const { return m_home.filePath(QStringLiteral("data/KestrikBar/reminders.json")); }

    std::mutex m_tasksMutex;
    std::vector<Listed> m_tasks;
};

TEST_F(TasksTabRoad, DueTasksInSectionsASearchNarrowsThemAndMarkCompleteTakesOneAway)
{
    // The desktop's notification service, so that each row offers "Remind me" too.
    FakeNotificationServer notifications(
        QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("road-notifications")));
    ASSERT_TRUE(notifications.start()) << "the session bus has a notification service already";
    ASSERT_TRUE(waitForRequests("GET", "user", 1));
    ASSERT_TRUE(waitForRequests("GET", "list/901/field", 1));
    // The launch's count for the badge, then the popover's (it opens on the composer).
    ASSERT_TRUE(waitForRequests("GET", "team/301/task", 1));
    click(m_icon->center());
    const QRect popover = waitForPopover(QSize(380, 150));
    ASSERT_FALSE(popover.isNull()) << "no signed-in popover";
    ASSERT_TRUE(waitForRequests("GET", "team/301/task", 2));
    const std::size_t before = 2;

    // The "Tasks" segment. The switch's count for the badge and the tab's list are one load.
    ASSERT_NO_FATAL_FAILURE(press(QStringLiteral("Tasks"), QStringLiteral("check box")));
    ASSERT_TRUE(waitForRequests("GET", "team/301/task", before + 1));
    for (const RecordedRequest &request : fake().requestsTo("GET", "team/301/task")) {
        EXPECT_NE(std::find(request.queryItems.begin(), request.queryItems.end(),
                            std::pair<std::string, std::string>("assignees[]", "7001")),
                  request.queryItems.end())
            << "only the user's own tasks are asked for";
    }
    ASSERT_TRUE(spinUntil([] { return popoverGeometry() && popoverGeometry()->height() >= 450; }, stepLimit))
        << "the tab did not grow to hold its sections";
    const std::optional<QRect> tab = settledPopoverGeometry();
    ASSERT_TRUE(tab);
    shot(QStringLiteral("tasks-tab"));
    EXPECT_EQ(fake().requestsTo("GET", "team/301/task").size(), before + 1) << "the switch loaded the tasks twice";

    // From the search field: the three chips, then the first row of the list.
    const QString searchField = QStringLiteral("Search tasks");
    ASSERT_NO_FATAL_FAILURE(press(searchField, QStringLiteral("text")));
    for (int i = 0; i < 4; ++i) {
        key(QStringLiteral("Tab"));
    }
    // Overdue, then due today, then later; the task someone else holds is not listed.
    EXPECT_EQ(copyLinksOfRows(3), (QStringList{RoadService::taskURL(QStringLiteral("86overdue")),
                                               RoadService::taskURL(QStringLiteral("86plumber")),
                                               RoadService::taskURL(QStringLiteral("86later"))}));

    // A search narrows the list without asking the service.
    const std::size_t loads = fake().requestsTo("GET", "team/301/task").size();
    ASSERT_NO_FATAL_FAILURE(press(searchField, QStringLiteral("text")));
    type(QStringLiteral("plumb"));
    shot(QStringLiteral("searched"));
    EXPECT_EQ(fake().requestsTo("GET", "team/301/task").size(), loads);
    // The clear button is there now too.
    for (int i = 0; i < 5; ++i) {
        key(QStringLiteral("Tab"));
    }
    EXPECT_EQ(copyLinksOfRows(1), QStringList{RoadService::taskURL(QStringLiteral("86plumber"))});

    // "More actions", the last control of the row; its first item is "Mark complete".
    for (int i = 0; i < 4; ++i) {
        key(QStringLiteral("Tab"));
    }
    shot(QStringLiteral("more-actions-focused"));
    chooseInMenu(0);
    ASSERT_TRUE(waitForRequests("PUT", "task/86plumber", 1)) << "no status change was sent";
    const std::vector<RecordedRequest> changes = fake().requestsTo("PUT", "task/86plumber");
    ASSERT_EQ(changes.size(), 1u);
    EXPECT_EQ(RoadService::bodyOf(changes.front()), (QJsonObject{{QStringLiteral("status"), QStringLiteral("complete")}}));
    settle();
    shot(QStringLiteral("completed"));

    // The row has gone: with the search cleared, the later task follows the overdue one.
    ASSERT_NO_FATAL_FAILURE(press(searchField, QStringLiteral("text")));
    key(QStringLiteral("ctrl+a"));
    key(QStringLiteral("BackSpace"));
    for (int i = 0; i < 4; ++i) {
        key(QStringLiteral("Tab"));
    }
    EXPECT_EQ(copyLinksOfRows(2), (QStringList{RoadService::taskURL(QStringLiteral("86overdue")),
                                               RoadService::taskURL(QStringLiteral("86later"))}));
    shot(QStringLiteral("after-completion"));

    // Closed and opened again on the Tasks tab: the badge's count and the tab's list, once.
    const std::size_t loadsBeforeReopening = fake().requestsTo("GET", "team/301/task").size();
    key(QStringLiteral("Escape"));
    ASSERT_TRUE(spinUntil([] { return !popoverGeometry().has_value(); }, stepLimit));
    click(m_icon->center());
    // Two tasks are left: the tab is shorter than at the first opening.
    ASSERT_FALSE(waitForPopover(QSize(380, 400)).isNull()) << "the popover did not open on the Tasks tab";
    ASSERT_TRUE(waitForRequests("GET", "team/301/task", loadsBeforeReopening + 1));
    const std::optional<QRect> reopened = settledPopoverGeometry();
    ASSERT_TRUE(reopened);
    shot(QStringLiteral("reopened-on-the-tab"));
    ASSERT_NO_FATAL_FAILURE(press(searchField, QStringLiteral("text")));
    for (int i = 0; i < 4; ++i) {
        key(QStringLiteral("Tab"));
    }
    EXPECT_EQ(copyLinksOfRows(2), (QStringList{RoadService::taskURL(QStringLiteral("86overdue")),
                                               RoadService::taskURL(QStringLiteral("86later"))}));
    EXPECT_EQ(fake().requestsTo("GET", "team/301/task").size(), loadsBeforeReopening + 1)
        << "opening on the tab loaded twice";
}

// "Remind me" of a row is offered only while the desktop's notification service answers, as
// in the composer: without one the bell is off and the keyboard passes it over; once the
// service has come, the tab shown again offers it, and a reminder is kept.
TEST_F(TasksTabRoad, RemindMeFollowsTheDesktopsNotificationService)
{
    ASSERT_TRUE(waitForRequests("GET", "user", 1));
    ASSERT_TRUE(waitForRequests("GET", "list/901/field", 1));
    const auto kept = [&] {
        QFile file(remindersFile());
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    };

    // No notification service in this session: from "Copy link", "Copy Git branch name" and
    // "Change status" lead to "More actions", whose first item completes the overdue task.
    ASSERT_NO_FATAL_FAILURE(openTasksTabOnItsFirstRow());
    shot(QStringLiteral("no-notification-service"));
    for (int i = 0; i < 3; ++i) {
        key(QStringLiteral("Tab"));
    }
    chooseInMenu(0);
    ASSERT_TRUE(waitForRequests("PUT", "task/86overdue", 1)) << "the third control after Copy link is no menu";
    EXPECT_EQ(RoadService::bodyOf(fake().requestsTo("PUT", "task/86overdue").front()),
              (QJsonObject{{QStringLiteral("status"), QStringLiteral("complete")}}))
        << "the keyboard stopped on a Remind me that cannot remind";
    EXPECT_FALSE(kept().contains(QLatin1String("Renew the boiler certificate")));
    key(QStringLiteral("Escape"));
    ASSERT_TRUE(spinUntil([] { return !popoverGeometry().has_value(); }, stepLimit));

    // The service comes: the tab shown again offers the bell, right after the two copies.
    FakeNotificationServer notifications(
        QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("road-notifications")));
    ASSERT_TRUE(notifications.start()) << "the session bus has a notification service already";
    ASSERT_NO_FATAL_FAILURE(openTasksTabOnItsFirstRow());
    settle();
    shot(QStringLiteral("notification-service"));
    for (int i = 0; i < 2; ++i) {
        key(QStringLiteral("Tab"));
    }
    // "In 30 minutes".
    chooseInMenu(0);
    EXPECT_TRUE(spinUntil([&] { return kept().contains(QLatin1String("Renew the boiler certificate")); }, stepLimit))
        << "no reminder was kept:\n" << kept().toStdString();
}

// A long list of reminders kept already, none due for a year, and one more set from a row just
// before the session ends the app, while the desktop's notification service answers or while
// it is too busy to (the reminder is kept once the app has waited for it): the app quits
// cleanly once the list with the new reminder is on disk, every earlier one still in it.
struct ReminderBeforeTheEnd
{
    const char *name;
    bool busyService;
};

void PrintTo(const ReminderBeforeTheEnd &road, std::ostream *out)
{
    *out << road.name;
}

class AReminderSetBeforeTheEnd : public TasksTabRoad, public ::testing::WithParamInterface<ReminderBeforeTheEnd>
{
protected:
    static constexpr int keptBefore = 20'000;

    void beforeLaunch() override
    {
        TasksTabRoad::beforeLaunch();
        const QDateTime nextYear = QDateTime::currentDateTime().addYears(1);
        QJsonArray reminders;
        for (int i = 0; i < keptBefore; ++i) {
            reminders.append(keptReminder(QStringLiteral("Kept %1").arg(i),
                                          RoadService::taskURL(QStringLiteral("86kept%1").arg(i)), nextYear.addSecs(60 * i)));
        }
        QFile file(remindersFile());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        ASSERT_GT(file.write(QJsonDocument(reminders).toJson(QJsonDocument::Compact)), 0);
    }
};

TEST_P(AReminderSetBeforeTheEnd, IsKeptWithEveryEarlierOne)
{
    using Clock = std::chrono::steady_clock;
    FakeNotificationServer notifications(
        QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("road-notifications")));
    ASSERT_TRUE(notifications.start()) << "the session bus has a notification service already";
    ASSERT_TRUE(waitForRequests("GET", "user", 1));
    ASSERT_TRUE(waitForRequests("GET", "list/901/field", 1));
    ASSERT_NO_FATAL_FAILURE(openTasksTabOnItsFirstRow());
    // The first row's bell, right after its two copies: "In 30 minutes" for the overdue task.
    for (int i = 0; i < 2; ++i) {
        key(QStringLiteral("Tab"));
    }
    key(QStringLiteral("space"));
    const QString inHalfAnHour = QStringLiteral("In 30 minutes");
    ASSERT_NO_FATAL_FAILURE(waitUntilPressable(inHalfAnHour, QStringLiteral("menu item")));
    notifications.stopped = GetParam().busyService;
    const int asked = notifications.heldAnswers();
    key(QStringLiteral("Down"));
    key(QStringLiteral("Return"));
    // The choice is taken: its menu closes, and the app asks the service whether it can remind.
    ASSERT_TRUE(spinUntil(
        [&] { return m_controls.shown(m_app.processId(), inHalfAnHour, QStringLiteral("menu item")).empty(); },
        stepLimit));
    if (GetParam().busyService) {
        ASSERT_TRUE(spinUntil([&] { return notifications.heldAnswers() > asked; }, stepLimit));
    }
    // The session ends the app at once.
    const Clock::time_point quitAsked = Clock::now();
    ASSERT_EQ(::kill(pid_t(m_app.processId()), SIGTERM), 0);
    ASSERT_TRUE(spinUntil([&] { return m_app.state() == QProcess::NotRunning; }, 3 * stepLimit)) << "the app did not quit";
    std::cout << "quit in " << std::chrono::duration<double>(Clock::now() - quitAsked).count() << " s\n";
    EXPECT_EQ(m_app.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(m_app.exitCode(), 0);

    QFile file(remindersFile());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QJsonArray kept = QJsonDocument::fromJson(file.readAll()).array();
    EXPECT_EQ(kept.size(), keptBefore + 1);
    const auto set = std::count_if(kept.begin(), kept.end(), [](const QJsonValue &reminder) {
        return reminder.toObject().value(QStringLiteral("taskName")).toString()
               == QLatin1String("Renew the boiler certificate");
    });
    EXPECT_EQ(set, 1) << "the reminder set before the quit";
}

INSTANTIATE_TEST_SUITE_P(
    TasksTabRoad, AReminderSetBeforeTheEnd,
    ::testing::Values(ReminderBeforeTheEnd{"WhileTheNotificationServiceAnswers", false},
                      ReminderBeforeTheEnd{"WhileTheNotificationServiceIsTooBusyToAnswer", true}),
    [](const ::testing::TestParamInfo<ReminderBeforeTheEnd> &info) { return std::string(info.param.name); });

} // namespace kestrik::test
