/*
 * Supplies tests of the tasks tab with a signed-in user, a clock they can set and a scripted task
 * endpoint. Tasks travel from TaskFields through taskJson into a locked list, and the endpoint
 * reads that list afresh for each request. A test therefore calls serve, opens the tab or triggers
 * a refresh, waits with settle, and then reads the lines, rows or recorded requests. The dates,
 * the fixture's clocks and the list's section boundaries share one time zone, so tests give the
 * same result on any machine.
 */
#pragma once

// The Tasks tab as a person meets it, under the offscreen platform, against the loopback fake
// of the service: the tab opened in a window of the popover's width for a signed-in user, the
// tasks the service serves it, what the tab shows, and its menus as a person opens them.

#include "app/AppStateHarness.h"
#include "views/WebLinkOpener.h"
#include "views/myday/MyDayRow.h"
#include "views/myday/MyDaySearchField.h"
#include "views/myday/MyDayTaskList.h"
#include "views/myday/MyDayView.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QLineEdit>
#include <QMenu>
#include <QTemporaryDir>
#include <QTest>
#include <QVBoxLayout>

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace kestrik::test {

inline const QTimeZone newYork("America/New_York");
// Holds the workspace ID that SetUp stores as the preferred one; change both together, or the
// tab's requests miss the handler.
inline const QString tasksPath = QStringLiteral("team/9001/task");

// Days are in March 2025, so wall(14, 17, 30) is 14 March, 17:30 in New York.
inline QDateTime wall(int day, int hour, int minute = 0, int second = 0)
{
    return QDateTime(QDate(2025, 3, day), QTime(hour, minute, second), newYork);
}

struct TaskFields
{
    // The defaults describe an open top-level task held by user 42, the one SetUp signs in. Pass
    // std::nullopt for a task without a due date, and {} as assignees for one nobody holds.
    TaskFields(std::string id, std::string name, std::optional<QDateTime> due, std::string status = "to do",
             std::vector<std::int64_t> assignees = {42}, std::string parent = {}, std::string url = {})
        : id(std::move(id))
        , name(std::move(name))
        , due(std::move(due))
        , status(std::move(status))
        , assignees(std::move(assignees))
        , parent(std::move(parent))
        , url(std::move(url))
    {
    }

    std::string id;
    std::string name;
    std::optional<QDateTime> due;
    std::string status;
    std::vector<std::int64_t> assignees;
    std::string parent;
    std::string url;
};

inline nlohmann::json taskJson(const TaskFields &fields)
{
    nlohmann::json task{{"id", fields.id},
                        {"name", fields.name},
                        {"status", {{"status", fields.status}, {"color", "#4194f6"}}},
                        {"list", {{"id", "L1"}, {"name", "Errands"}}}};
    if (fields.due) {
        // The due date goes out as a string of epoch milliseconds: wall(14, 15) is 19:00 UTC and
        // becomes "1741978800000".
        task["due_date"] = std::to_string(fields.due->toMSecsSinceEpoch());
    }
    // Starting from an explicit array makes a task without assignees send [] rather than null.
    nlohmann::json people = nlohmann::json::array();
    for (std::int64_t id : fields.assignees) {
        people.push_back({{"id", id}, {"username", id == 42 ? "Robin" : "Alex"}});
    }
    task["assignees"] = people;
    // An empty parent or url leaves its key out altogether instead of sending an empty string.
    if (!fields.parent.empty()) {
        task["parent"] = fields.parent;
    }
    if (!fields.url.empty()) {
        task["url"] = fields.url;
    }
    return task;
}

inline void saveShot(QWidget &widget, const QString &name)
{
    const QString folder = QStringLiteral(KESTRIK_SHOTS_DIR);
    QDir().mkpath(folder);
    widget.grab().save(folder + QLatin1Char('/') + name + QStringLiteral(".png"));
}

// Fills a menu as it does when it opens and takes the item titled `title`.
inline bool choose(QMenu *menu, const QString &title)
{
    // The menu is never shown; emitting the signal runs whatever fills it, so the actions read
    // next are current.
    Q_EMIT menu->aboutToShow();
    for (QAction *action : menu->actions()) {
        if (action->text() == title && action->isEnabled()) {
            action->trigger();
            // Leaves the loop at once, because triggering an action may rebuild the menu whose
            // actions are being walked.
            return true;
        }
    }
    return false;
}

// Disabled items are listed too, although choose would pass over them.
inline QStringList titlesOf(QMenu *menu)
{
    Q_EMIT menu->aboutToShow();
    QStringList titles;
    for (const QAction *action : menu->actions()) {
        titles << (action->isSeparator() ? QStringLiteral("---") : action->text());
    }
    return titles;
}

class MyDayViewTest : public ::testing::Test
{
protected:
    // Both clocks read this at each call, so a test can move time on while the tab is open.
    QDateTime now = wall(14, 15);
    // The system's clock instead of `now`.
    bool realClock = false;
    QTemporaryDir reminders;
    std::shared_ptr<platform::FakeNotificationCenter> center = std::make_shared<platform::FakeNotificationCenter>();
    // Must stay below reminders and center, which makeScheduler reads, and above h, which takes
    // the finished scheduler: members are initialized in this order.
    std::shared_ptr<NotificationScheduler> scheduler = makeScheduler();
    // Only this clock heeds realClock; the scheduler's own clock stays on `now`.
    AppStateHarness h{scheduler,
                      WallClock{[this] { return realClock ? QDateTime::currentDateTimeUtc() : now; }, newYork}};
    int badges = 0;
    // Guards `served`, which the request handler reads and serve replaces.
    std::mutex servedMutex;
    std::vector<nlohmann::json> served;
    QWidget window;
    views::MyDayView *view = nullptr;

    std::shared_ptr<NotificationScheduler> makeScheduler()
    {
        NotificationScheduler::Dependencies deps;
        deps.center = center;
        deps.remindersFile = reminders.filePath(QStringLiteral("reminders.json"));
        deps.clock = WallClock{[this] { return now; }, newYork};
        return std::make_shared<NotificationScheduler>(std::move(deps));
    }

    void SetUp() override
    {
        // Answers with every served task whatever filters the query carries, so a test can tell
        // what the tab filters itself from what it asks for.
        h.fake.onHandler("GET", tasksPath.toStdString(), [this](const RecordedRequest &) {
            std::lock_guard lock(servedMutex);
            return FakeReply::json(nlohmann::json{{"tasks", served}, {"last_page", true}}.dump());
        });
        h.fake.on("GET", "list/L1",
                  FakeReply::json(R"({"id":"L1","name":"Errands","statuses":[{"status":"to do","type":"open"},)"
                                  R"({"status":"in progress","type":"custom"},{"status":"complete","type":"closed"}]})"));
        h.state->setUpdateBadge([this] { ++badges; });
        h.state->settings().mutate([](AppSettings &s) { s.preferredWorkspaceID = QStringLiteral("9001"); });
        h.storeToken(42, "ks_alpha");
        // The token is stored and made active before the signed-in state is set, so anything
        // reacting to that state finds it in place.
        h.state->tokenProvider()->setActiveToken(h.state->tokenProvider()->readToken(42));
        KSUser robin;
        robin.id = 42;
        robin.username = QStringLiteral("Robin");
        h.state->setAuthState(AuthState::signedIn(robin));
        // The clipboard belongs to the whole application, so text copied by an earlier test would
        // otherwise still be there.
        QApplication::clipboard()->clear();
    }

    void TearDown() override
    {
        // The handler is static and would outlive this fixture.
        views::WebLinkOpener::setHandlerForTesting({});
        // Goes before the harness whose state the view was built on; if open was never called this
        // deletes null, which does nothing.
        delete view;
    }

    // Replaces the earlier tasks rather than adding to them. The tab shows the change only after
    // its next request.
    void serve(const std::vector<TaskFields> &tasks)
    {
        std::lock_guard lock(servedMutex);
        served.clear();
        for (const TaskFields &task : tasks) {
            served.push_back(taskJson(task));
        }
    }

    std::vector<RecordedRequest> taskRequests() const { return h.fake.requestsTo("GET", tasksPath.toStdString()); }

    // Opens the tab, as the popover does, and waits for its first tasks.
    void open()
    {
        view = new views::MyDayView(*h.state, &window);
        auto *column = new QVBoxLayout(&window);
        column->setContentsMargins(0, 0, 0, 0);
        column->addWidget(view);
        // The stretch takes the spare height, so the view stays at the top of the window.
        column->addStretch(1);
        window.setFixedWidth(380);
        window.show();
        // Not loading is also true before the first request leaves, so a recorded request is
        // required as well. A failed assertion returns only from this method, which is why callers
        // wrap it in ASSERT_NO_FATAL_FAILURE.
        ASSERT_TRUE(spinUntil([&] { return !taskRequests().empty() && !h.state->myDay()->isLoading(); }));
        settle();
    }

    // Waits for every refresh and row action under way: each marks itself (the store as
    // loading, the row as working) before its request leaves.
    void settle()
    {
        ASSERT_TRUE(spinUntil([&] {
            if (h.fake.inFlight() != 0 || h.state->myDay()->isLoading()) {
                return false;
            }
            if (view != nullptr) {
                for (const views::MyDayRow *made : view->taskList()->madeRows()) {
                    if (made->isWorking()) {
                        return false;
                    }
                }
            }
            return true;
        }));
        QApplication::processEvents();
        // With no event loop running, processEvents leaves deleteLater objects alive, so they are
        // flushed here. Only then is the window resized, and the last pass delivers the resulting
        // layout events.
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        window.adjustSize();
        QApplication::processEvents();
    }

    // The sections and rows as shown: "# title" for a section, the task's name indented by
    // two spaces per level for a row.
    QStringList shownLines() const
    {
        QStringList lines;
        for (const views::MyDayTaskList::Line &line : view->taskList()->lines()) {
            if (line.kind == views::MyDayTaskList::Line::Kind::section) {
                lines << QStringLiteral("# ") + line.sectionTitle;
            } else {
                lines << QString(line.depth * 2, QLatin1Char(' ')) + line.task.name;
            }
        }
        return lines;
    }

    views::MyDayRow *row(const QString &name)
    {
        const auto &lines = view->taskList()->lines();
        for (std::size_t i = 0; i < lines.size(); ++i) {
            if (lines[i].kind == views::MyDayTaskList::Line::Kind::task && lines[i].task.name == name) {
                return view->taskList()->revealRow(i);
            }
        }
        return nullptr;
    }

    // Adds to the text already in the field: "plumb" followed by "xyz" searches for "plumbxyz".
    void type(const QString &text)
    {
        view->searchField()->lineEdit()->setFocus();
        QTest::keyClicks(view->searchField()->lineEdit(), text);
        QApplication::processEvents();
    }

    std::vector<nlohmann::json> updateBodies(const std::string &taskID) const
    {
        std::vector<nlohmann::json> bodies;
        for (const RecordedRequest &request : h.fake.requestsTo("PUT", "task/" + taskID)) {
            bodies.push_back(nlohmann::json::parse(request.body));
        }
        return bodies;
    }

    // Against the default `now` of 14 March, 15:00, these are one overdue task, one due later
    // today and one due on a later day.
    static std::vector<TaskFields> threeTasks()
    {
        return {{"t1", "Pay the gas bill", wall(12, 9)},
                {"t2", "Call the plumber", wall(14, 17, 30)},
                {"t3", "Book the van", wall(18, 9), "in progress"}};
    }
};

} // namespace kestrik::test
