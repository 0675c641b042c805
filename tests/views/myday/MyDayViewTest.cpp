// The Tasks tab as a person meets it, under the offscreen platform, against the loopback
// fake of the service: the sections of due tasks (with pictures of 0, 3 and 200 tasks for
// review), the filter menus and the search, and each action of a row with what the
// service receives and what the tab shows afterwards.

#include "app/AppStateHarness.h"
#include "platform/FreedesktopNotificationCenter.h"
#include "testsupport/FakeNotificationServer.h"
#include "testsupport/PrivateSessionBus.h"
#include "views/WebLinkOpener.h"
#include "views/myday/ActionChip.h"
#include "views/myday/FilterChip.h"
#include "views/myday/MyDayRow.h"
#include "views/myday/MyDaySearchField.h"
#include "views/myday/MyDayTaskList.h"
#include "views/myday/MyDayView.h"
#include "views/popover/CappedLabel.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <mutex>

using namespace kestrik;
using namespace kestrik::views;
using namespace kestrik::test;

namespace {

const QTimeZone newYork("America/New_York");
const QString tasksPath = QStringLiteral("team/9001/task");

QDateTime wall(int day, int hour, int minute = 0, int second = 0)
{
    return QDateTime(QDate(2025, 3, day), QTime(hour, minute, second), newYork);
}

struct TaskFields
{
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

nlohmann::json taskJson(const TaskFields &fields)
{
    nlohmann::json task{{"id", fields.id},
                        {"name", fields.name},
                        {"status", {{"status", fields.status}, {"color", "#4194f6"}}},
                        {"list", {{"id", "L1"}, {"name", "Errands"}}}};
    if (fields.due) {
        task["due_date"] = std::to_string(fields.due->toMSecsSinceEpoch());
    }
    nlohmann::json people = nlohmann::json::array();
    for (std::int64_t id : fields.assignees) {
        people.push_back({{"id", id}, {"username", id == 42 ? "Robin" : "Alex"}});
    }
    task["assignees"] = people;
    if (!fields.parent.empty()) {
        task["parent"] = fields.parent;
    }
    if (!fields.url.empty()) {
        task["url"] = fields.url;
    }
    return task;
}

void saveShot(QWidget &widget, const QString &name)
{
    const QString folder = QStringLiteral(KESTRIK_SHOTS_DIR);
    QDir().mkpath(folder);
    widget.grab().save(folder + QLatin1Char('/') + name + QStringLiteral(".png"));
}

// Fills a menu as it does when it opens and takes the item titled `title`.
bool choose(QMenu *menu, const QString &title)
{
    Q_EMIT menu->aboutToShow();
    for (QAction *action : menu->actions()) {
        if (action->text() == title && action->isEnabled()) {
            action->trigger();
            return true;
        }
    }
    return false;
}

QStringList titlesOf(QMenu *menu)
{
    Q_EMIT menu->aboutToShow();
    QStringList titles;
    for (const QAction *action : menu->actions()) {
        titles << (action->isSeparator() ? QStringLiteral("---") : action->text());
    }
    return titles;
}

QString value(const RecordedRequest &request, const std::string &key)
{
    QStringList values;
    for (const auto &[name, item] : request.queryItems) {
        if (name == key) {
            values << QString::fromStdString(item);
        }
    }
    return values.join(QLatin1Char(','));
}

class MyDayViewTest : public ::testing::Test
{
protected:
    QDateTime now = wall(14, 15);
    // The system's clock instead of `now`.
    bool realClock = false;
    QTemporaryDir reminders;
    std::shared_ptr<platform::FakeNotificationCenter> center = std::make_shared<platform::FakeNotificationCenter>();
    std::shared_ptr<NotificationScheduler> scheduler = makeScheduler();
    AppStateHarness h{scheduler,
                      WallClock{[this] { return realClock ? QDateTime::currentDateTimeUtc() : now; }, newYork}};
    int badges = 0;
    std::mutex servedMutex;
    std::vector<nlohmann::json> served;
    QWidget window;
    MyDayView *view = nullptr;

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
        h.state->tokenProvider()->setActiveToken(h.state->tokenProvider()->readToken(42));
        KSUser robin;
        robin.id = 42;
        robin.username = QStringLiteral("Robin");
        h.state->setAuthState(AuthState::signedIn(robin));
        QApplication::clipboard()->clear();
    }

    void TearDown() override
    {
        WebLinkOpener::setHandlerForTesting({});
        delete view;
    }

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
        view = new MyDayView(*h.state, &window);
        auto *column = new QVBoxLayout(&window);
        column->setContentsMargins(0, 0, 0, 0);
        column->addWidget(view);
        column->addStretch(1);
        window.setFixedWidth(380);
        window.show();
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
                for (const MyDayRow *made : view->taskList()->madeRows()) {
                    if (made->isWorking()) {
                        return false;
                    }
                }
            }
            return true;
        }));
        QApplication::processEvents();
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        window.adjustSize();
        QApplication::processEvents();
    }

    // The sections and rows as shown: "# title" for a section, the task's name indented by
    // two spaces per level for a row.
    QStringList shownLines() const
    {
        QStringList lines;
        for (const MyDayTaskList::Line &line : view->taskList()->lines()) {
            if (line.kind == MyDayTaskList::Line::Kind::section) {
                lines << QStringLiteral("# ") + line.sectionTitle;
            } else {
                lines << QString(line.depth * 2, QLatin1Char(' ')) + line.task.name;
            }
        }
        return lines;
    }

    MyDayRow *row(const QString &name)
    {
        const auto &lines = view->taskList()->lines();
        for (std::size_t i = 0; i < lines.size(); ++i) {
            if (lines[i].kind == MyDayTaskList::Line::Kind::task && lines[i].task.name == name) {
                return view->taskList()->revealRow(i);
            }
        }
        return nullptr;
    }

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

    static std::vector<TaskFields> threeTasks()
    {
        return {{"t1", "Pay the gas bill", wall(12, 9)},
                {"t2", "Call the plumber", wall(14, 17, 30)},
                {"t3", "Book the van", wall(18, 9), "in progress"}};
    }
};

} // namespace

TEST_F(MyDayViewTest, TheTabListsTheUsersDueTasksInSections)
{
    // No task: the empty state names whose tasks were looked for.
    serve({});
    ASSERT_NO_FATAL_FAILURE(open());
    ASSERT_EQ(taskRequests().size(), 1u);
    EXPECT_EQ(value(taskRequests().front(), "assignees[]"), QStringLiteral("42"));
    EXPECT_EQ(view->shownContent(), MyDayContent::empty);
    EXPECT_TRUE(view->emptyLabel()->isVisible());
    EXPECT_EQ(view->emptyLabel()->text(), QStringLiteral("No open tasks assigned to you."));
    EXPECT_EQ(view->assigneeChip()->title(), QStringLiteral("Me"));
    EXPECT_EQ(view->listChip()->title(), QStringLiteral("All lists"));
    EXPECT_EQ(view->statusChip()->title(), QStringLiteral("Status"));
    EXPECT_EQ(view->searchField()->lineEdit()->placeholderText(), QStringLiteral("Search tasks…"));
    saveShot(window, QStringLiteral("myday-0-tasks"));

    // Three tasks, one per section; a subtask due today under an overdue parent stands at
    // the top of its own section; an undated one comes last.
    std::vector<TaskFields> tasks = threeTasks();
    tasks.push_back({"t4", "Read the meter", wall(14, 10), "to do", {42}, "t1"});
    tasks.push_back({"t5", "Sort the post", std::nullopt});
    serve(tasks);
    QTest::mouseClick(view->refreshButton(), Qt::LeftButton);
    settle();
    EXPECT_EQ(view->shownContent(), MyDayContent::grouped);
    EXPECT_EQ(shownLines(), (QStringList{"# Overdue", "Pay the gas bill", "# Due today", "Read the meter",
                                         "Call the plumber", "# Later", "Book the van", "Sort the post"}));
    serve(threeTasks());
    QTest::mouseClick(view->refreshButton(), Qt::LeftButton);
    settle();
    EXPECT_EQ(shownLines(), (QStringList{"# Overdue", "Pay the gas bill", "# Due today", "Call the plumber",
                                         "# Later", "Book the van"}));
    saveShot(window, QStringLiteral("myday-3-tasks"));

    // A subtask beside its parent in one section comes right under it, one level in.
    serve({{"p", "Move house", wall(20, 9)}, {"x", "Renew the passport", wall(20, 10)},
           {"c", "Pack the books", wall(21, 9), "to do", {42}, "p"}});
    QTest::mouseClick(view->refreshButton(), Qt::LeftButton);
    settle();
    EXPECT_EQ(shownLines(), (QStringList{"# Later", "Move house", "  Pack the books", "Renew the passport"}));
    EXPECT_TRUE(row(QStringLiteral("Pack the books"))->face().showsSubtaskMarker);

    // Two hundred: the list scrolls within its 380 and makes only the rows in view.
    std::vector<TaskFields> many;
    for (int i = 0; i < 200; ++i) {
        many.push_back({"m" + std::to_string(i), QStringLiteral("Task %1").arg(i, 3, 10, QLatin1Char('0')).toStdString(),
                        wall(10 + i % 10, 8 + i % 9)});
    }
    serve(many);
    QTest::mouseClick(view->refreshButton(), Qt::LeftButton);
    settle();
    EXPECT_EQ(view->taskList()->height(), MyDayTaskList::maxHeight);
    EXPECT_GT(view->taskList()->contentHeight(), MyDayTaskList::maxHeight);
    const std::size_t made = view->taskList()->madeRows().size();
    EXPECT_GT(made, 0u);
    EXPECT_LT(made, 20u);
    saveShot(window, QStringLiteral("myday-200-tasks"));
}

TEST_F(MyDayViewTest, ChoicesReloadWithTheirFiltersWhileTheSearchStaysLocal)
{
    serve({{"t1", "Pay the gas bill", wall(12, 9)},
           {"t2", "Call the plumber", wall(14, 17), "in progress"},
           {"t3", "Paint the fence", wall(18, 9), "to do", {7}},
           {"t4", "Clear the gutter", wall(19, 9), "to do", {}}});
    ASSERT_NO_FATAL_FAILURE(open());
    ASSERT_EQ(taskRequests().size(), 1u);
    // The service answered with everyone's tasks: the tab still shows only the user's.
    EXPECT_EQ(shownLines(), (QStringList{"# Overdue", "Pay the gas bill", "# Due today", "Call the plumber"}));

    // Typing narrows the loaded tasks without a request.
    type(QStringLiteral("plumb"));
    EXPECT_EQ(view->shownContent(), MyDayContent::searchResults);
    EXPECT_EQ(shownLines(), QStringList{"Call the plumber"});
    type(QStringLiteral("xyz"));
    EXPECT_EQ(view->shownContent(), MyDayContent::noMatch);
    EXPECT_EQ(view->noMatchLabel()->text(), QStringLiteral("No tasks match “plumbxyz”"));
    EXPECT_EQ(view->noMatchHintLabel()->text(),
              QStringLiteral("Search checks task name, task ID, list, assignee, and status."));
    // A task the assignee choice leaves out is no hit.
    view->searchField()->lineEdit()->setText(QStringLiteral("fence"));
    EXPECT_EQ(view->shownContent(), MyDayContent::noMatch);
    EXPECT_EQ(taskRequests().size(), 1u) << "the search asks the service nothing";

    // Spaces are no search, but the field can be cleared.
    view->searchField()->lineEdit()->setText(QStringLiteral("   "));
    EXPECT_EQ(view->shownContent(), MyDayContent::grouped);
    EXPECT_TRUE(view->searchField()->clearButton()->isVisible());
    view->showRowError(QStringLiteral("Token invalid"));
    EXPECT_TRUE(view->rowErrorLabel()->isVisible());
    QTest::mouseClick(view->searchField()->clearButton(), Qt::LeftButton);
    EXPECT_TRUE(view->searchField()->lineEdit()->text().isEmpty());
    EXPECT_FALSE(view->rowErrorLabel()->isVisible()) << "a blank search clears the row's error";

    // "Anyone" asks for every assignee and shows every task.
    EXPECT_EQ(titlesOf(view->assigneeChip()->chipMenu()),
              (QStringList{"Assigned to me", "Anyone", "Unassigned", "---", "Robin"}));
    ASSERT_TRUE(choose(view->assigneeChip()->chipMenu(), QStringLiteral("Anyone")));
    EXPECT_EQ(view->assigneeChip()->title(), QStringLiteral("Anyone"));
    settle();
    ASSERT_EQ(taskRequests().size(), 2u);
    EXPECT_EQ(value(taskRequests().back(), "assignees[]"), QString());
    EXPECT_EQ(shownLines(), (QStringList{"# Overdue", "Pay the gas bill", "# Due today", "Call the plumber", "# Later",
                                         "Paint the fence", "Clear the gutter"}));
    // The same choice again sends nothing.
    ASSERT_TRUE(choose(view->assigneeChip()->chipMenu(), QStringLiteral("Anyone")));
    settle();
    EXPECT_EQ(taskRequests().size(), 2u);

    // "Unassigned" also asks for everyone but shows only the task nobody holds.
    ASSERT_TRUE(choose(view->assigneeChip()->chipMenu(), QStringLiteral("Unassigned")));
    settle();
    ASSERT_EQ(taskRequests().size(), 3u);
    EXPECT_EQ(value(taskRequests().back(), "assignees[]"), QString());
    EXPECT_EQ(shownLines(), (QStringList{"# Later", "Clear the gutter"}));

    // A status is sent as the list names it and shown capitalized.
    ASSERT_TRUE(choose(view->assigneeChip()->chipMenu(), QStringLiteral("Anyone")));
    settle();
    EXPECT_EQ(titlesOf(view->statusChip()->chipMenu()), (QStringList{"All statuses", "---", "In Progress", "To Do"}));
    ASSERT_TRUE(choose(view->statusChip()->chipMenu(), QStringLiteral("In Progress")));
    EXPECT_EQ(view->statusChip()->title(), QStringLiteral("In Progress"));
    settle();
    EXPECT_EQ(value(taskRequests().back(), "statuses[]"), QStringLiteral("in progress"));
    EXPECT_EQ(shownLines(), (QStringList{"# Due today", "Call the plumber"}));

    // A person's empty state names them.
    serve({});
    ASSERT_TRUE(choose(view->assigneeChip()->chipMenu(), QStringLiteral("Robin")));
    settle();
    EXPECT_EQ(value(taskRequests().back(), "assignees[]"), QStringLiteral("42"));
    EXPECT_EQ(view->shownContent(), MyDayContent::empty);
    EXPECT_EQ(view->emptyLabel()->text(), QStringLiteral("No open tasks assigned to Robin."));

    // Without a selected list, the list menu offers only "All lists".
    EXPECT_EQ(titlesOf(view->listChip()->chipMenu()), QStringList{"All lists"});
}

// A search that leaves a few rows takes the scroll bar away, and emptying it brings the bar
// back: the rows get the width of each, and the names are laid out once per width, not
// again each time the bar comes or goes. A new application font measures them anew.
TEST_F(MyDayViewTest, TheScrollBarComingAndGoingOnASearchLaysNoNameOutAgain)
{
    std::vector<TaskFields> tasks;
    for (int i = 0; i < 40; ++i) {
        tasks.push_back({"m" + std::to_string(i), QStringLiteral("Task %1").arg(i, 2, 10, QLatin1Char('0')).toStdString(),
                         wall(20, 9)});
    }
    serve(tasks);
    ASSERT_NO_FATAL_FAILURE(open());
    MyDayTaskList *list = view->taskList();
    ASSERT_TRUE(list->verticalScrollBar()->isVisible());
    const int narrow = list->viewport()->width();
    const int wide = list->width();
    ASSERT_LT(narrow, wide);

    // A name that takes one line beside no bar and two beside the bar.
    QString longName = QStringLiteral("Mend the leaking tap under the kitchen sink");
    KSTaskSummary probe;
    const auto wraps = [&] {
        probe.name = longName;
        return MyDayRow::heightFor(probe, 0, narrow) > MyDayRow::heightFor(probe, 0, wide);
    };
    while (!wraps() && longName.size() < 400) {
        longName += QLatin1Char('s');
    }
    ASSERT_TRUE(wraps()) << "no name wraps only beside the bar";
    tasks.push_back({"long", longName.toStdString(), wall(20, 10)});
    serve(tasks);

    // Each name is laid out at most once at each width from here on.
    QStringList laidOut;
    QStringList again;
    list->setRowMeasureForTesting([&](const KSTaskSummary &task, int depth, int width) {
        const QString what = QStringLiteral("%1 at %2").arg(task.name).arg(width);
        (laidOut.contains(what) ? again : laidOut) << what;
        return MyDayRow::heightFor(task, depth, width);
    });
    QTest::mouseClick(view->refreshButton(), Qt::LeftButton);
    settle();
    ASSERT_EQ(list->lines().size(), 42u);

    const auto heightOf = [&](const QString &name) {
        const auto &lines = list->lines();
        for (std::size_t i = 0; i < lines.size(); ++i) {
            if (lines[i].kind == MyDayTaskList::Line::Kind::task && lines[i].task.name == name) {
                return list->lineTop(i + 1) - list->lineTop(i);
            }
        }
        return -1;
    };
    // Every line placed at its height at the list's width now, and every row made at it.
    const auto expectHeightsAtTheListsWidth = [&](const char *when) {
        const int width = list->viewport()->width();
        const auto &lines = list->lines();
        for (std::size_t i = 0; i < lines.size(); ++i) {
            if (lines[i].kind == MyDayTaskList::Line::Kind::task) {
                EXPECT_EQ(list->lineTop(i + 1) - list->lineTop(i), MyDayRow::heightFor(lines[i].task, lines[i].depth, width))
                    << when << ": " << lines[i].task.name.toStdString();
            }
        }
        for (const MyDayRow *made : list->madeRows()) {
            EXPECT_EQ(made->width(), width) << when;
            EXPECT_EQ(made->height(), heightOf(made->task().name)) << when;
        }
    };
    probe.name = longName;
    const int oneLine = MyDayRow::heightFor(probe, 0, wide);
    const int twoLines = MyDayRow::heightFor(probe, 0, narrow);
    EXPECT_EQ(heightOf(longName), twoLines);
    expectHeightsAtTheListsWidth("all tasks");

    QLineEdit *field = view->searchField()->lineEdit();
    for (int round = 0; round < 2; ++round) {
        type(QStringLiteral("leaking"));
        ASSERT_EQ(shownLines(), QStringList{longName});
        EXPECT_FALSE(list->verticalScrollBar()->isVisible());
        EXPECT_EQ(list->viewport()->width(), wide);
        EXPECT_EQ(heightOf(longName), oneLine);
        expectHeightsAtTheListsWidth("one hit");
        while (!field->text().isEmpty()) {
            QTest::keyClick(field, Qt::Key_Backspace);
            QApplication::processEvents();
        }
        ASSERT_EQ(list->lines().size(), 42u);
        EXPECT_TRUE(list->verticalScrollBar()->isVisible());
        EXPECT_EQ(list->viewport()->width(), narrow);
        EXPECT_EQ(heightOf(longName), twoLines);
        expectHeightsAtTheListsWidth("search emptied");
    }
    EXPECT_TRUE(again.isEmpty()) << "laid out again as the bar came and went: "
                                 << again.join(QStringLiteral("; ")).toStdString();

    // Another font: the next key measures the rows in it.
    const int smallRow = heightOf(QStringLiteral("Task 00"));
    struct FontBack
    {
        QFont font = QApplication::font();
        ~FontBack() { QApplication::setFont(font); }
    } fontBack;
    QFont larger = fontBack.font;
    larger.setPointSizeF(fontBack.font.pointSizeF() * 1.5);
    QApplication::setFont(larger);
    type(QStringLiteral("t"));
    ASSERT_EQ(list->lines().size(), 41u) << "every task holds a t, listed without sections";
    EXPECT_EQ(list->viewport()->width(), narrow);
    EXPECT_GT(heightOf(QStringLiteral("Task 00")), smallRow);
    expectHeightsAtTheListsWidth("larger font");
}

TEST_F(MyDayViewTest, AFailedLoadOffersTryAgainAndKeepsTheListWhenThereIsOne)
{
    h.fake.on("GET", tasksPath.toStdString(), serviceError("Team not authorized", 401));
    ASSERT_NO_FATAL_FAILURE(open());
    EXPECT_EQ(view->shownContent(), MyDayContent::error);
    EXPECT_TRUE(view->tryAgainButton()->isVisible());
    EXPECT_FALSE(view->errorLabel()->text().isEmpty());
    saveShot(window, QStringLiteral("myday-error"));

    serve(threeTasks());
    h.fake.onHandler("GET", tasksPath.toStdString(), [this](const RecordedRequest &) {
        std::lock_guard lock(servedMutex);
        return FakeReply::json(nlohmann::json{{"tasks", served}, {"last_page", true}}.dump());
    });
    QTest::mouseClick(view->tryAgainButton(), Qt::LeftButton);
    settle();
    EXPECT_EQ(view->shownContent(), MyDayContent::grouped);

    EXPECT_FALSE(view->refreshErrorLabel()->isVisible());

    // A later failure (a proxy's HTML page) leaves the tasks on screen and tells its own
    // text on the header's line, not on the row-error line.
    FakeReply page;
    page.status = 500;
    page.contentType = "text/html";
    page.body = "<html><body><h1>500 Internal Server Error</h1></body></html>";
    h.fake.on("GET", tasksPath.toStdString(), page);
    QTest::mouseClick(view->refreshButton(), Qt::LeftButton);
    settle();
    EXPECT_EQ(view->shownContent(), MyDayContent::grouped);
    EXPECT_EQ(shownLines().size(), 6);
    EXPECT_FALSE(view->rowErrorLabel()->isVisible());
    ASSERT_TRUE(h.state->myDay()->error().has_value());
    EXPECT_FALSE(h.state->myDay()->error()->isEmpty());
    EXPECT_TRUE(view->refreshErrorLabel()->isVisible());
    EXPECT_EQ(view->refreshErrorLabel()->text(), *h.state->myDay()->error());
    saveShot(window, QStringLiteral("myday-refresh-error"));

    // It stays while the next refresh runs, and goes when one succeeds.
    Gate gate;
    h.fake.onHandler("GET", tasksPath.toStdString(), gate.holding([this](const RecordedRequest &) {
        std::lock_guard lock(servedMutex);
        return FakeReply::json(nlohmann::json{{"tasks", served}, {"last_page", true}}.dump());
    }));
    QTest::mouseClick(view->refreshButton(), Qt::LeftButton);
    ASSERT_TRUE(spinUntil([&] { return gate.waiting() == 1; }));
    EXPECT_TRUE(view->refreshErrorLabel()->isVisible());
    gate.open();
    settle();
    EXPECT_FALSE(view->refreshErrorLabel()->isVisible());
    EXPECT_EQ(shownLines().size(), 6);
}

// What a row says of its due moment follows the clock: when the tab is shown again, after
// a refresh, and while it stays on screen, when a task falls due or a new day begins.
TEST_F(MyDayViewTest, RowsAndSectionsFollowTheClock)
{
    serve({{"t1", "Open the shop", wall(15, 9)},
           {"t2", "Take in the milk", wall(15, 7)},
           {"t3", "Lock up", wall(15, 10)}});
    ASSERT_NO_FATAL_FAILURE(open());
    const auto face = [&](const QString &name) {
        MyDayRow *shown = row(name);
        return shown != nullptr ? shown->face() : MyDayRowFace{};
    };
    const QString shop = QStringLiteral("Open the shop");
    const QString milk = QStringLiteral("Take in the milk");
    const QString lockUp = QStringLiteral("Lock up");
    EXPECT_EQ(shownLines(), (QStringList{"# Later", milk, shop, lockUp}));
    EXPECT_TRUE(face(shop).dueText.value_or(QString()).startsWith(QStringLiteral("Tomorrow")));

    // The popover closes at 15:00 and opens again at 07:30 the next day.
    window.hide();
    now = wall(15, 7, 30);
    window.show();
    settle();
    EXPECT_EQ(shownLines(), (QStringList{"# Due today", milk, shop, lockUp}));
    EXPECT_TRUE(face(shop).dueText.value_or(QString()).startsWith(QStringLiteral("Today")));
    EXPECT_TRUE(face(milk).dueText.value_or(QString()).startsWith(QStringLiteral("Today")));
    EXPECT_TRUE(face(milk).isPastDue) << "07:00 has passed";
    EXPECT_FALSE(face(shop).isPastDue);

    // A refresh that brings the same tasks tells them anew.
    now = wall(15, 9, 30);
    QTest::mouseClick(view->refreshButton(), Qt::LeftButton);
    settle();
    EXPECT_TRUE(face(shop).isPastDue);
    EXPECT_FALSE(face(lockUp).isPastDue);

    // On screen, the tab waits for 10:00, looking at the clock at least once a minute.
    now = wall(15, 9, 59, 30);
    view->checkClock();
    ASSERT_TRUE(view->nextClockCheck().has_value());
    EXPECT_LE(*view->nextClockCheck(), std::chrono::milliseconds(30'001));
    EXPECT_FALSE(face(lockUp).isPastDue);
    now = wall(15, 10).addMSecs(1);
    view->checkClock();
    EXPECT_TRUE(face(lockUp).isPastDue);

    // Midnight: the day's tasks are overdue and say so.
    now = wall(15, 23, 59, 30);
    view->checkClock();
    EXPECT_EQ(shownLines(), (QStringList{"# Due today", milk, shop, lockUp}));
    EXPECT_LE(*view->nextClockCheck(), std::chrono::milliseconds(30'000));
    now = wall(16, 0, 0, 1);
    view->checkClock();
    EXPECT_EQ(shownLines(), (QStringList{"# Overdue", milk, shop, lockUp}));
    EXPECT_TRUE(face(shop).dueText.value_or(QString()).startsWith(QStringLiteral("Yesterday")));

    // Off screen, the tab does not watch the clock.
    window.hide();
    EXPECT_FALSE(view->nextClockCheck().has_value());
}

// A search only hides rows: a row it keeps turns red when its task falls due meanwhile, and
// the rows it brings back, and the sections, tell the time as it is by then.
TEST_F(MyDayViewTest, RowsFollowTheClockThroughASearch)
{
    serve({{"t1", "Open the shop", wall(14, 16)},
           {"t2", "Take in the milk", wall(14, 17)},
           {"t3", "Lock up", wall(15, 10)}});
    ASSERT_NO_FATAL_FAILURE(open());
    const QString shop = QStringLiteral("Open the shop");
    const QString milk = QStringLiteral("Take in the milk");
    const QString lockUp = QStringLiteral("Lock up");
    type(QStringLiteral("shop"));
    ASSERT_EQ(shownLines(), QStringList{shop});
    MyDayRow *shopRow = row(shop);
    ASSERT_NE(shopRow, nullptr);
    EXPECT_FALSE(shopRow->face().isPastDue);

    now = wall(14, 16).addMSecs(1);
    view->checkClock();
    EXPECT_TRUE(shopRow->face().isPastDue);
    now = wall(14, 17).addMSecs(1);
    view->checkClock();
    now = wall(15, 0, 0, 1);
    view->checkClock();
    EXPECT_TRUE(shopRow->face().dueText.value_or(QString()).startsWith(QStringLiteral("Yesterday")));

    view->searchField()->lineEdit()->clear();
    QApplication::processEvents();
    EXPECT_EQ(shownLines(), (QStringList{"# Overdue", shop, milk, "# Due today", lockUp}));
    ASSERT_NE(row(milk), nullptr);
    EXPECT_TRUE(row(milk)->face().isPastDue);
    EXPECT_TRUE(row(milk)->face().dueText.value_or(QString()).startsWith(QStringLiteral("Yesterday")));
    EXPECT_TRUE(row(lockUp)->face().dueText.value_or(QString()).startsWith(QStringLiteral("Today")));
    EXPECT_EQ(taskRequests().size(), 1u) << "the search and the clock ask for nothing";
}

// The same on the system's clock: the timer wakes the tab when a shown task falls due.
TEST_F(MyDayViewTest, ARowTurnsRedWhenItsTaskFallsDueOnTheSystemClock)
{
    realClock = true;
    const QDateTime due = QDateTime::currentDateTimeUtc().addMSecs(1500);
    serve({{"t1", "Stir the soup", due}});
    ASSERT_NO_FATAL_FAILURE(open());
    MyDayRow *soup = row(QStringLiteral("Stir the soup"));
    ASSERT_NE(soup, nullptr);
    if (QDateTime::currentDateTimeUtc() < due) {
        EXPECT_FALSE(soup->face().isPastDue);
        EXPECT_LE(*view->nextClockCheck(), std::chrono::milliseconds(1501));
    }
    ASSERT_TRUE(spinUntil([&] { return soup->face().isPastDue; }, std::chrono::seconds(20)));
    EXPECT_GT(QDateTime::currentDateTimeUtc(), due);
}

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
