// The Tasks tab's list: the sections of due tasks (with pictures of 0, 3 and 200 tasks for
// review), the filter menus and the search, the scroll bar a search takes away and brings
// back, and a load that fails.

#include "MyDayViewFixture.h"
#include "views/myday/FilterChip.h"
#include "views/popover/CappedLabel.h"

#include <QLabel>
#include <QPushButton>
#include <QScrollBar>
#include <QToolButton>

#include <gtest/gtest.h>

using namespace kestrik;
using namespace kestrik::views;
using namespace kestrik::test;

namespace {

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
