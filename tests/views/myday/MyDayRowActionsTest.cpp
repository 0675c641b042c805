// Each action of a Tasks tab's row, with what the service receives and what the tab shows
// afterwards: completing, a status or due date changed or refused, reminders, copies and
// opening, a reminder that cannot be saved, an action that ends after the tab is gone, and
// "Remind me" offered only while a notification service answers.

#include "MyDayViewFixture.h"
#include "platform/FreedesktopNotificationCenter.h"
#include "testsupport/FakeNotificationServer.h"
#include "testsupport/PrivateSessionBus.h"
#include "views/myday/ActionChip.h"

#include <QFile>
#include <QLabel>
#include <QTemporaryDir>
#include <QToolButton>

#include <gtest/gtest.h>

using namespace kestrik;
using namespace kestrik::views;
using namespace kestrik::test;

TEST_F(MyDayViewTest, MarkCompleteSendsTheDoneStatusAndTheRowGoes)
{
    serve(threeTasks());
    ASSERT_NO_FATAL_FAILURE(open());
    Gate gate;
    h.fake.onHandler("PUT", "task/t2", gate.holding([](const RecordedRequest &) {
        return FakeReply::json(R"({"id":"t2","name":"Call the plumber","status":{"status":"complete"}})");
    }));
    MyDayRow *plumber = row(QStringLiteral("Call the plumber"));
    ASSERT_NE(plumber, nullptr);
    const int badgesBefore = badges;
    ASSERT_TRUE(choose(plumber->moreMenu(), QStringLiteral("Mark complete")));
    ASSERT_TRUE(spinUntil([&] { return gate.waiting() == 1; }));
    // While the service works, the row's whole bar waits, copy buttons included.
    for (QWidget *control : plumber->controls()) {
        EXPECT_FALSE(control->isEnabled()) << control->objectName().toStdString();
    }
    gate.open();
    settle();
    EXPECT_EQ(updateBodies("t2"), (std::vector<nlohmann::json>{{{"status", "complete"}}}));
    EXPECT_EQ(shownLines(), (QStringList{"# Overdue", "Pay the gas bill", "# Later", "Book the van"}));
    EXPECT_EQ(badges, badgesBefore + 1);
    EXPECT_FALSE(view->rowErrorLabel()->isVisible());
}

TEST_F(MyDayViewTest, StatusAndDueDateChangesGoToTheServiceAndFailuresShowInOrange)
{
    serve(threeTasks());
    ASSERT_NO_FATAL_FAILURE(open());
    MyDayRow *van = row(QStringLiteral("Book the van"));
    ASSERT_NE(van, nullptr);
    // The list's statuses were loaded as the row came on screen: offered capitalized.
    ASSERT_TRUE(spinUntil([&] { return h.state->myDay()->statusesByListID().count(QStringLiteral("L1")) == 1; }));
    EXPECT_EQ(titlesOf(van->statusMenu()), (QStringList{"To Do", "In Progress", "Complete"}));

    // The service refuses the status change: the text shows in orange and the bar comes back.
    h.fake.on("PUT", "task/t3", serviceError("You do not have access to this task", 403));
    const int badgesBefore = badges;
    ASSERT_TRUE(choose(van->statusMenu(), QStringLiteral("To Do")));
    settle();
    EXPECT_EQ(updateBodies("t3"), (std::vector<nlohmann::json>{{{"status", "to do"}}})) << "sent as the list names it";
    EXPECT_TRUE(view->rowErrorLabel()->isVisible());
    EXPECT_EQ(view->rowErrorLabel()->text(), QStringLiteral("You do not have access to this task"));
    EXPECT_EQ(badges, badgesBefore) << "no badge redraw after a failure";
    for (QWidget *control : van->controls()) {
        EXPECT_TRUE(control->isEnabled());
    }
    saveShot(window, QStringLiteral("myday-row-error"));

    // Moving the overdue task to tomorrow at nine takes it to "Later"; a refresh clears the
    // error line.
    h.fake.onHandler("PUT", "task/t1", [](const RecordedRequest &request) {
        const auto body = nlohmann::json::parse(request.body);
        return FakeReply::json(nlohmann::json{{"id", "t1"},
                                              {"name", "Pay the gas bill"},
                                              {"assignees", {{{"id", 42}}}},
                                              {"due_date", std::to_string(body["due_date"].get<std::int64_t>())}}
                                   .dump());
    });
    MyDayRow *gas = row(QStringLiteral("Pay the gas bill"));
    ASSERT_NE(gas, nullptr);
    ASSERT_TRUE(choose(gas->dueDateMenu(), QStringLiteral("Tomorrow 9 AM")));
    settle();
    const std::vector<nlohmann::json> moved = updateBodies("t1");
    ASSERT_EQ(moved.size(), 1u);
    EXPECT_EQ(moved[0]["due_date"], wall(15, 9).toMSecsSinceEpoch());
    EXPECT_EQ(shownLines(),
              (QStringList{"# Due today", "Call the plumber", "# Later", "Pay the gas bill", "Book the van"}));
    EXPECT_EQ(badges, badgesBefore + 1);
    QTest::mouseClick(view->refreshButton(), Qt::LeftButton);
    settle();
    EXPECT_FALSE(view->rowErrorLabel()->isVisible());
}

TEST_F(MyDayViewTest, RemindersCopiesAndOpeningNeedNoService)
{
    serve({{"t1", "Pay the gas bill", wall(14, 22, 30)},
           {"t2", "Check the boiler", wall(15, 9), "to do", {42}, "", "file:///etc/passwd"}});
    ASSERT_NO_FATAL_FAILURE(open());
    MyDayRow *gas = row(QStringLiteral("Pay the gas bill"));
    ASSERT_NE(gas, nullptr);
    const std::size_t before = h.fake.requestCount();

    // "In 3 hours" at 22:30 is 01:30 the next day; the address is the web app's.
    now = wall(14, 22, 30);
    ASSERT_TRUE(choose(gas->remindMenu(), QStringLiteral("In 3 hours")));
    ASSERT_TRUE(spinUntil([&] { return scheduler->reminders().pending().size() == 1; }));
    const PendingReminder reminder = scheduler->reminders().pending().front();
    EXPECT_EQ(reminder.taskName, QStringLiteral("Pay the gas bill"));
    EXPECT_EQ(reminder.taskURL, QStringLiteral("https://app.kestrik.example/t/t1"));
    EXPECT_EQ(reminder.date, QDate(2025, 3, 15));
    EXPECT_EQ(reminder.time, QTime(1, 30));
    EXPECT_TRUE(gas->copyLinkButton()->isEnabled()) << "a reminder does not hold the bar";

    gas->copyLinkButton()->click();
    EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("https://app.kestrik.example/t/t1"));
    EXPECT_EQ(gas->copyLinkButton()->toolTip(), QStringLiteral("Copied link"));
    EXPECT_EQ(gas->copyLinkButton()->symbol(), QStringLiteral("checkmark"));
    ASSERT_TRUE(spinUntil([&] { return !gas->copiedLink(); }, std::chrono::seconds(10)));
    EXPECT_EQ(gas->copyLinkButton()->toolTip(), QStringLiteral("Copy link"));

    // "Open in Kestrik" opens web addresses only.
    QStringList opened;
    WebLinkOpener::setHandlerForTesting([&](const QUrl &url) {
        opened << url.toString();
        return true;
    });
    ASSERT_TRUE(choose(gas->moreMenu(), QStringLiteral("Open in Kestrik")));
    MyDayRow *boiler = row(QStringLiteral("Check the boiler"));
    ASSERT_NE(boiler, nullptr);
    ASSERT_TRUE(choose(boiler->moreMenu(), QStringLiteral("Open in Kestrik")));
    EXPECT_EQ(opened, QStringList{QStringLiteral("https://app.kestrik.example/t/t1")});
    settle();
    // Only the status preloads of the rows went to the service.
    const std::vector<RecordedRequest> requests = h.fake.requests();
    for (std::size_t i = before; i < requests.size(); ++i) {
        EXPECT_EQ(requests[i].path.find("/task"), std::string::npos) << requests[i].path;
    }
}

// A reminder set with a row's bell that cannot be saved is said in the tab, with the reason,
// as a failed action is; it holds for the session, and the next change writes it once the
// data folder can be written again. (A plain file where the folder was makes every write
// fail, whoever runs the test: root writes into a read-only folder all the same.)
TEST_F(MyDayViewTest, AReminderThatCannotBeSavedIsSaidAndTheNextChangeWritesIt)
{
    serve(threeTasks());
    ASSERT_NO_FATAL_FAILURE(open());
    const QString file = reminders.filePath(QStringLiteral("reminders.json"));
    const auto keptNames = [&] {
        QStringList names;
        QFile kept(file);
        if (kept.open(QIODevice::ReadOnly)) {
            for (const auto &entry : nlohmann::json::parse(kept.readAll().toStdString())) {
                names << QString::fromStdString(entry["taskName"].get<std::string>());
            }
        }
        return names;
    };
    test::BlockedFolder blocked(reminders.path());
    ASSERT_TRUE(blocked.blocked());

    ASSERT_TRUE(choose(row(QStringLiteral("Pay the gas bill"))->remindMenu(), QStringLiteral("In 1 hour")));
    ASSERT_TRUE(spinUntil([&] { return view->rowErrorLabel()->isVisible(); })) << "nothing was said";
    EXPECT_EQ(view->rowErrorLabel()->text(), QStringLiteral("Couldn't save your reminder: Not a directory."));
    EXPECT_EQ(scheduler->reminders().pending().size(), 1u) << "not kept for the session";

    blocked.lift();
    ASSERT_TRUE(choose(row(QStringLiteral("Book the van"))->remindMenu(), QStringLiteral("In 3 hours")));
    EXPECT_TRUE(spinUntil([&] { return keptNames().size() == 2; }))
        << "the next change did not write the list: " << keptNames().join(u',').toStdString();
    EXPECT_EQ(keptNames(), (QStringList{QStringLiteral("Pay the gas bill"), QStringLiteral("Book the van")}));
}

TEST_F(MyDayViewTest, AnActionEndingAfterTheTabIsGoneOnlyRedrawsTheBadge)
{
    serve(threeTasks());
    ASSERT_NO_FATAL_FAILURE(open());
    Gate done;
    h.fake.onHandler("PUT", "task/t2", done.holding([](const RecordedRequest &) {
        return FakeReply::json(R"({"id":"t2","name":"Call the plumber","status":{"status":"complete"}})");
    }));
    Gate refused;
    h.fake.onHandler("PUT", "task/t3", refused.holding([](const RecordedRequest &) {
        return serviceError("Down", 500);
    }));
    ASSERT_TRUE(spinUntil([&] { return h.state->myDay()->statusesByListID().count(QStringLiteral("L1")) == 1; }));
    ASSERT_TRUE(choose(row(QStringLiteral("Call the plumber"))->moreMenu(), QStringLiteral("Mark complete")));
    ASSERT_TRUE(choose(row(QStringLiteral("Book the van"))->statusMenu(), QStringLiteral("Complete")));
    ASSERT_TRUE(spinUntil([&] { return done.waiting() == 1 && refused.waiting() == 1; }));
    const int badgesBefore = badges;

    // The popover closes with both requests under way.
    delete view;
    view = nullptr;
    done.open();
    refused.open();
    ASSERT_TRUE(spinUntil([&] { return h.fake.inFlight() == 0; }));
    ASSERT_TRUE(spinUntil([&] { return badges == badgesBefore + 1; }));
    QApplication::processEvents();
    EXPECT_EQ(h.state->myDay()->tasks().size(), 2u) << "the completed task left the store";
}

// "Remind me" of a row is offered as the composer's is: only while the desktop's notification
// service answers, asked each time the tab is shown, so it follows the service coming and
// going. Without one it is off, and its tool tip says why.
TEST(MyDayReminders, RemindMeIsOfferedOnlyWhileANotificationServiceAnswers)
{
    PrivateSessionBus bus;
    ASSERT_TRUE(bus.isRunning()) << "no dbus-daemon";
    QTemporaryDir folder;
    NotificationScheduler::Dependencies deps;
    deps.center = std::make_shared<platform::FreedesktopNotificationCenter>(
        bus.connect(QStringLiteral("app")), QStringLiteral("KestrikBar"), QStringLiteral("kestrikbar"));
    deps.remindersFile = folder.filePath(QStringLiteral("reminders.json"));
    const auto scheduler = std::make_shared<NotificationScheduler>(std::move(deps));
    AppStateHarness h{scheduler};
    h.fake.on("GET", tasksPath.toStdString(),
              FakeReply::json(nlohmann::json{{"tasks", {taskJson({"t1", "Pay the gas bill", wall(14, 9)})}},
                                             {"last_page", true}}
                                  .dump()));
    h.state->settings().mutate([](AppSettings &s) { s.preferredWorkspaceID = QStringLiteral("9001"); });
    h.storeToken(42, "ks_alpha");
    h.state->tokenProvider()->setActiveToken(h.state->tokenProvider()->readToken(42));
    KSUser robin;
    robin.id = 42;
    robin.username = QStringLiteral("Robin");
    h.state->setAuthState(AuthState::signedIn(robin));

    QWidget window;
    auto *view = new MyDayView(*h.state, &window);
    (new QVBoxLayout(&window))->addWidget(view);
    window.setFixedWidth(380);
    const auto remind = [&]() -> ActionChip * {
        const auto &lines = view->taskList()->lines();
        for (std::size_t i = 0; i < lines.size(); ++i) {
            if (lines[i].kind == MyDayTaskList::Line::Kind::task) {
                return view->taskList()->revealRow(i)->remindButton();
            }
        }
        return nullptr;
    };
    // The popover opening on the Tasks tab, and what its rows offer once the service answered.
    const auto showTab = [&](bool serviceAnswers) {
        window.hide();
        window.show();
        ASSERT_TRUE(spinUntil([&] { return scheduler->serviceAvailable() == serviceAnswers && remind() != nullptr; }));
        QApplication::processEvents();
    };

    ASSERT_NO_FATAL_FAILURE(showTab(false));
    EXPECT_FALSE(remind()->isEnabled());
    EXPECT_EQ(remind()->toolTip(), QStringLiteral("Reminders need a desktop notification service."));

    auto server = std::make_unique<FakeNotificationServer>(bus.connect(QStringLiteral("server")));
    ASSERT_TRUE(server->start());
    ASSERT_NO_FATAL_FAILURE(showTab(true));
    EXPECT_TRUE(remind()->isEnabled());
    EXPECT_EQ(remind()->toolTip(), QStringLiteral("Remind me"));
    ASSERT_TRUE(choose(view->taskList()->madeRows().front()->remindMenu(), QStringLiteral("In 1 hour")));
    EXPECT_TRUE(spinUntil([&] { return scheduler->reminders().pending().size() == 1u; }));

    server.reset();
    ASSERT_NO_FATAL_FAILURE(showTab(false));
    EXPECT_FALSE(remind()->isEnabled());
    EXPECT_EQ(remind()->toolTip(), QStringLiteral("Reminders need a desktop notification service."));
}
