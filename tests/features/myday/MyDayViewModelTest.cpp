// The Tasks tab without its widgets: what a refresh sends and when one is due, which
// loaded tasks pass the filters and under which section they stand on a fixed clock, the
// search, the menus' choices and the tab's texts.

#include "features/myday/MyDayViewModel.h"
#include "features/myday/TaskTree.h"

#include <gtest/gtest.h>

using namespace kestrik;

namespace {

// A fixed, named zone keeps the results the same on whatever machine runs the tests. due() and the
// clock of the sections test share it, so a due date and the bounds of "today" are measured by the
// same midnight.
const QTimeZone newYork("America/New_York");

// Gives a due date in the form the tasks carry it: milliseconds since the epoch as decimal text.
// Midnight of 14 March 2025 in New York, where summer time already holds, is 04:00 UTC, so
// due(2025, 3, 14, 0, 0, 0) gives "1741924800000". The last argument sets the milliseconds, for
// times that fall between two whole seconds.
QString due(int year, int month, int day, int hour, int minute, int second, int ms = 0)
{
    return QString::number(
        QDateTime(QDate(year, month, day), QTime(hour, minute, second, ms), newYork).toMSecsSinceEpoch());
}

// Name and address are absent unless given, so a bare user(7) makes the model fall back to a text
// built from the id.
KSUser user(std::int64_t id, std::optional<QString> username = std::nullopt, std::optional<QString> email = std::nullopt)
{
    KSUser u;
    u.id = id;
    u.username = std::move(username);
    u.email = std::move(email);
    return u;
}

// An aggregate, so a case names just the fields it is about and the rest stay absent. Designated
// initialisers must follow the order of declaration: a field added or moved here has to keep the
// order in which the cases below write them.
struct TaskFields
{
    const char *id;
    const char *status = nullptr;
    // Absent and empty are different inputs: std::nullopt is a task without an assignee list, an
    // empty vector a task whose list has nobody in it. Both have to count as unassigned.
    std::optional<std::vector<KSUser>> assignees = std::nullopt;
    const char *listID = nullptr;
    // Text and not a number, so that a case can also pass something that is no time, such as
    // "soon" or a null string.
    std::optional<QString> dueDate = std::nullopt;
    const char *parent = nullptr;
};

KSTaskSummary task(const TaskFields &fields)
{
    KSTaskSummary t;
    t.id = QString::fromLatin1(fields.id);
    t.name = t.id;
    // Without a status in the fields the task has no status at all, which is not the same as a
    // status with an empty name.
    if (fields.status != nullptr) {
        t.status = KSStatus{QString::fromUtf8(fields.status), std::nullopt, std::nullopt};
    }
    t.assignees = fields.assignees;
    if (fields.listID != nullptr) {
        // The list's name is made from its id, so "L12" becomes "List L12". That differs from the
        // "Sprint 12" of sprint12(), so a filter that compared names instead of ids would let no
        // task of that list through.
        t.list = KSTaskSummary::ListRef{QString::fromLatin1(fields.listID), QStringLiteral("List ") + fields.listID};
    }
    t.dueDate = fields.dueDate;
    if (fields.parent != nullptr) {
        t.parentTaskID = QString::fromLatin1(fields.parent);
    }
    return t;
}

// Keeps the order of the tasks, so a comparison with the result checks the order as well as which
// tasks are there.
std::vector<QString> ids(const std::vector<KSTaskSummary> &tasks)
{
    std::vector<QString> out;
    for (const KSTaskSummary &t : tasks) {
        out.push_back(t.id);
    }
    return out;
}

// A selected list without statuses or members; the tests that need those add them to their own
// copy.
MyDayEnvironment::CurrentList sprint12()
{
    MyDayEnvironment::CurrentList list;
    list.id = QStringLiteral("L12");
    list.name = QStringLiteral("Sprint 12");
    return list;
}

// The starting point of the cases: user 42 in workspace 9001, with everything else at the model's
// defaults. The first case of the refresh test shows what these are: the user's own tasks, all
// lists and no status.
MyDayViewModel signedIn(std::int64_t userID = 42)
{
    MyDayViewModel model;
    model.environment.signedInUserID = userID;
    model.environment.workspaceID = QStringLiteral("9001");
    return model;
}

} // namespace

// The key holds what the user chose and then what is sent for it, split by bars.
// "42|9001|L12||mine|current|42|L12|-" reads: user 42, workspace 9001, list L12 in effect, no
// status, own tasks, current list; then the request's assignees, lists and statuses, with "-" for
// a filter not set. A missing user stands as 0 and a missing workspace as an empty part.
TEST(MyDayViewModel, WhatARefreshSendsAndTheKeyThatStartsIt)
{
    struct Case
    {
        const char *name;
        std::function<void(MyDayViewModel &)> setUp;
        QString key;
        TaskQueryFilters filters;
        // Set for one case: own tasks while nobody is signed in. There is no id to ask for then,
        // and the filters come out equal to those of "anyone", so without this flag a refresh
        // would fetch everybody's tasks in place of none.
        bool emptiesWithoutRequest = false;
    };
    using IDs = std::vector<std::int64_t>;
    using Texts = std::vector<QString>;
    const std::vector<Case> cases = {
        {"a fresh tab", [](MyDayViewModel &) {}, QStringLiteral("42|9001|-||mine|all|42|-|-"),
         TaskQueryFilters(IDs{42}, std::nullopt, std::nullopt)},
        {"nobody signed in",
         [](MyDayViewModel &m) { m.environment.signedInUserID.reset(); },
         QStringLiteral("0|9001|-||mine|all|-|-|-"), TaskQueryFilters(), true},
        {"anyone", [](MyDayViewModel &m) { m.assigneeFilter = TaskAssigneeFilter::anyone(); },
         QStringLiteral("42|9001|-||anyone|all|-|-|-"), TaskQueryFilters()},
        {"unassigned also asks for everybody",
         [](MyDayViewModel &m) { m.assigneeFilter = TaskAssigneeFilter::unassigned(); },
         QStringLiteral("42|9001|-||unassigned|all|-|-|-"), TaskQueryFilters()},
        {"a person", [](MyDayViewModel &m) { m.assigneeFilter = TaskAssigneeFilter::person(7, QStringLiteral("Ann")); },
         QStringLiteral("42|9001|-||person:7|all|7|-|-"), TaskQueryFilters(IDs{7}, std::nullopt, std::nullopt)},
        {"the current list",
         [](MyDayViewModel &m) {
             // Both lines are needed to narrow the request. The choice without a selected list,
             // and a selected list without the choice, each leave the list filter unset, as two
             // later cases show.
             m.listFilter = TaskListFilter::current;
             m.environment.currentList = sprint12();
         },
         QStringLiteral("42|9001|L12||mine|current|42|L12|-"), TaskQueryFilters(IDs{42}, Texts{"L12"}, std::nullopt)},
        {"the current list while none is selected",
         [](MyDayViewModel &m) { m.listFilter = TaskListFilter::current; },
         QStringLiteral("42|9001|-||mine|current|42|-|-"), TaskQueryFilters(IDs{42}, std::nullopt, std::nullopt)},
        {"a list selected but all lists chosen",
         [](MyDayViewModel &m) { m.environment.currentList = sprint12(); },
         QStringLiteral("42|9001|-||mine|all|42|-|-"), TaskQueryFilters(IDs{42}, std::nullopt, std::nullopt)},
        {"a status, as the list names it",
         [](MyDayViewModel &m) { m.selectedStatus = QStringLiteral("in progress"); },
         QStringLiteral("42|9001|-|in progress|mine|all|42|-|in progress"),
         TaskQueryFilters(IDs{42}, std::nullopt, Texts{"in progress"})},
        {"no workspace", [](MyDayViewModel &m) { m.environment.workspaceID.reset(); },
         QStringLiteral("42||-||mine|all|42|-|-"), TaskQueryFilters(IDs{42}, std::nullopt, std::nullopt)},
    };
    for (const Case &c : cases) {
        // A new model for each case, so that no choice carries over from the one before.
        MyDayViewModel model = signedIn();
        c.setUp(model);
        EXPECT_EQ(model.refreshKey(), c.key) << c.name;
        EXPECT_EQ(model.requestFilters(), c.filters) << c.name;
        EXPECT_EQ(model.refreshEmptiesWithoutRequest(), c.emptiesWithoutRequest) << c.name;
    }

    // Neither the search nor a row's error is part of the key.
    MyDayViewModel model = signedIn();
    // The key is compared with itself before and after the change, not with a fixed text. If the
    // search were part of it, each letter typed would give a new key and so make another refresh
    // due.
    const QString before = model.refreshKey();
    model.searchText = QStringLiteral("cafe");
    model.rowError = QStringLiteral("failed");
    EXPECT_EQ(model.refreshKey(), before);
}

TEST(MyDayViewModel, LoadedTasksPassTheStatusAssigneeAndCurrentList)
{
    // Each task differs in one point that a filter must notice: "caps" in the case of its status,
    // "none" in having no status, "ann" in a second assignee and another list, "empty" and
    // "absent" in the two ways of having no assignee. "absent" has no list either.
    const std::vector<KSTaskSummary> tasks = {
        task({.id = "mine", .status = "in progress", .assignees = std::vector{user(42)}, .listID = "L12"}),
        task({.id = "caps", .status = "In Progress", .assignees = std::vector{user(42)}, .listID = "L12"}),
        task({.id = "none", .assignees = std::vector{user(42)}, .listID = "L12"}),
        task({.id = "ann", .status = "in progress", .assignees = std::vector{user(7), user(42)}, .listID = "L1"}),
        task({.id = "empty", .status = "open", .assignees = std::vector<KSUser>{}, .listID = "L12"}),
        task({.id = "absent", .status = "open"}),
    };
    struct Case
    {
        const char *name;
        std::function<void(MyDayViewModel &)> setUp;
        // The ids in the order of the input: a filter that let the right tasks through but moved
        // them would fail too.
        std::vector<QString> passing;
    };
    const auto list = [](std::initializer_list<const char *> names) {
        std::vector<QString> out;
        for (const char *n : names) {
            out.push_back(QString::fromLatin1(n));
        }
        return out;
    };
    // One matching assignee is enough: "ann" belongs to users 7 and 42 and passes both as "mine"
    // and as person 7. Signed out, "mine" passes nothing, not even the tasks without an assignee.
    const std::vector<Case> cases = {
        {"mine", [](MyDayViewModel &) {}, list({"mine", "caps", "none", "ann"})},
        {"mine signed out", [](MyDayViewModel &m) { m.environment.signedInUserID.reset(); }, {}},
        {"anyone", [](MyDayViewModel &m) { m.assigneeFilter = TaskAssigneeFilter::anyone(); },
         list({"mine", "caps", "none", "ann", "empty", "absent"})},
        {"unassigned: an empty or absent list",
         [](MyDayViewModel &m) { m.assigneeFilter = TaskAssigneeFilter::unassigned(); }, list({"empty", "absent"})},
        {"a person", [](MyDayViewModel &m) { m.assigneeFilter = TaskAssigneeFilter::person(7, QStringLiteral("Ann")); },
         list({"ann"})},
        {"a status, exactly: neither other case nor no status",
         [](MyDayViewModel &m) { m.selectedStatus = QStringLiteral("in progress"); }, list({"mine", "ann"})},
        // A refresh with other filters (the badge's) may have loaded every list.
        {"the current list",
         [](MyDayViewModel &m) {
             // "Anyone" takes the assignee out of the question, so the list alone decides: "ann"
             // drops out because it is in L1 and "absent" because it has no list, while "empty"
             // stays.
             m.listFilter = TaskListFilter::current;
             m.environment.currentList = sprint12();
             m.assigneeFilter = TaskAssigneeFilter::anyone();
         },
         list({"mine", "caps", "none", "empty"})},
        {"the current list while none is selected",
         [](MyDayViewModel &m) {
             // With no list selected there is nothing to compare with, so the filter lets all six
             // tasks through, even the one without a list. This matches the request, which sends
             // no list in that state.
             m.listFilter = TaskListFilter::current;
             m.assigneeFilter = TaskAssigneeFilter::anyone();
         },
         list({"mine", "caps", "none", "ann", "empty", "absent"})},
    };
    for (const Case &c : cases) {
        MyDayViewModel model = signedIn();
        c.setUp(model);
        EXPECT_EQ(ids(model.filteredTasks(tasks)), c.passing) << c.name;
    }
}

TEST(MyDayViewModel, SectionsSplitAtTodaysBoundsOnTheClock)
{
    // The clock is a function for the time together with its zone. It stands at 15:00, so a task
    // due at midnight of the same day is fifteen hours past and still belongs to today: the split
    // goes by the day, not by the moment.
    const WallClock clock{[] { return QDateTime(QDate(2025, 3, 14), QTime(15, 0), newYork); }, newYork};
    // The times lie on both sides of each bound, and the expected sections keep the order given
    // here. The last three tasks have no usable time, being without a due date, with letters in it
    // or with a null string, and all three must land in "later" instead of getting lost or
    // counting as overdue.
    const std::vector<KSTaskSummary> sorted = {
        task({.id = "just before midnight", .dueDate = due(2025, 3, 13, 23, 59, 59, 999)}),
        task({.id = "midnight", .dueDate = due(2025, 3, 14, 0, 0, 0)}),
        task({.id = "last second", .dueDate = due(2025, 3, 14, 23, 59, 59)}),
        task({.id = "half a second later", .dueDate = due(2025, 3, 14, 23, 59, 59, 500)}),
        task({.id = "tomorrow's midnight", .dueDate = due(2025, 3, 15, 0, 0, 0)}),
        task({.id = "next week", .dueDate = due(2025, 3, 21, 9, 0, 0)}),
        task({.id = "undated"}),
        task({.id = "letters", .dueDate = QStringLiteral("soon")}),
        task({.id = "blank", .dueDate = QString()}),
    };
    const TodayTaskGroups groups = MyDayViewModel::groups(sorted, clock);
    EXPECT_EQ(ids(groups.overdue), std::vector<QString>{QStringLiteral("just before midnight")});
    // Today ends where tomorrow starts: its last second is today's in full.
    EXPECT_EQ(ids(groups.today), (std::vector<QString>{QStringLiteral("midnight"), QStringLiteral("last second"),
                                                       QStringLiteral("half a second later")}));
    EXPECT_EQ(ids(groups.later),
              (std::vector<QString>{QStringLiteral("tomorrow's midnight"), QStringLiteral("next week"),
                                    QStringLiteral("undated"), QStringLiteral("letters"), QStringLiteral("blank")}));

    // Each section makes its own tree: a subtask due today whose parent is overdue stands
    // at the top of "Due today".
    const std::vector<KSTaskSummary> family = {
        task({.id = "parent", .dueDate = due(2025, 3, 10, 9, 0, 0)}),
        task({.id = "child", .dueDate = due(2025, 3, 14, 9, 0, 0), .parent = "parent"}),
    };
    // The parent, due on 10 March, goes to overdue and the child, due on the 14th, to today, which
    // parts the two.
    const TodayTaskGroups split = MyDayViewModel::groups(family, clock);
    // The tree is built from today's tasks alone, so the child's parent id finds no match in it
    // and the child becomes a root at depth 0.
    const std::vector<TaskTreeRow> today = TaskTreeList(split.today).rows();
    // Stops the test here if the row is missing, since the next lines read the first one.
    ASSERT_EQ(today.size(), 1u);
    // A row's index counts within the list its tree was built from. Index 0 is the child in
    // split.today but the parent in family, so looking it up in the wrong list would give another
    // task.
    EXPECT_EQ(split.today[today[0].index].id, QStringLiteral("child"));
    EXPECT_EQ(today[0].depth, 0);
}

TEST(MyDayViewModel, ASearchOfSpacesIsNoSearchAndHitsMustPassTheFilters)
{
    MyDayViewModel model = signedIn();
    for (const char *blank : {"", "   ", "\t\n"}) {
        model.searchText = QString::fromLatin1(blank);
        EXPECT_FALSE(model.isSearching()) << blank;
    }
    // The title quotes the search with the spaces around it cut off: "  cafe " is shown as “cafe”.
    model.searchText = QStringLiteral("  cafe ");
    EXPECT_TRUE(model.isSearching());
    EXPECT_EQ(model.noMatchTitle(), QStringLiteral("No tasks match “cafe”"));

    // Hits the store found that the chips exclude are no hits.
    const std::vector<KSTaskSummary> hits = {
        task({.id = "theirs", .status = "open", .assignees = std::vector{user(7)}}),
        task({.id = "mine, done", .status = "closed", .assignees = std::vector{user(42)}}),
    };
    // The two hits fail for different reasons: "theirs" is open but belongs to user 7, "mine,
    // done" belongs to user 42 but is closed. A hit must pass both filters, so nothing is left.
    model.selectedStatus = QStringLiteral("open");
    EXPECT_TRUE(model.filteredSearchResults(hits).empty());
    // Lifting the assignee filter brings back "theirs" alone; the status still holds back the
    // closed task.
    model.assigneeFilter = TaskAssigneeFilter::anyone();
    EXPECT_EQ(ids(model.filteredSearchResults(hits)), std::vector<QString>{QStringLiteral("theirs")});
}

TEST(MyDayViewModel, StatusChoicesComeFromTheListOrTheTasks)
{
    const std::vector<KSTaskSummary> tasks = {
        task({.id = "1", .status = "Beta"}), task({.id = "2", .status = "alpha"}), task({.id = "3", .status = "Beta"}),
        task({.id = "4", .status = "beta"}), task({.id = "5"}),
    };
    MyDayViewModel model = signedIn();
    model.assigneeFilter = TaskAssigneeFilter::anyone();
    // Each name once (case counts), in the user's collation ignoring case.
    const std::vector<QString> fromTasks = model.availableStatuses(model.filteredTasks(tasks));
    // Five tasks give three names: "Beta" occurs twice and the task without a status adds none.
    // The size is asserted first because the lines below read the first entry and step past it.
    ASSERT_EQ(fromTasks.size(), 3u);
    EXPECT_EQ(fromTasks[0], QStringLiteral("alpha"));
    // Compared as a set, because "Beta" and "beta" are equal when case is ignored and their order
    // among themselves is left open.
    EXPECT_EQ(QSet<QString>(fromTasks.begin() + 1, fromTasks.end()), (QSet<QString>{"Beta", "beta"}));

    // The current list's statuses, when it has any, in place of the tasks'.
    MyDayEnvironment::CurrentList list = sprint12();
    // "to do" stands here twice, so this list gives two names where the tasks give three; the
    // sizes below tell the two sources apart.
    list.statuses = {KSStatus{QStringLiteral("to do"), {}, {}}, KSStatus{QStringLiteral("Done"), {}, {}},
                     KSStatus{QStringLiteral("to do"), {}, {}}};
    model.environment.currentList = list;
    EXPECT_EQ(model.availableStatuses(model.filteredTasks(tasks)).size(), 3u) << "only under the current list";
    model.listFilter = TaskListFilter::current;
    // No tasks are passed in, so the names can have come from the list alone. They are made unique
    // and sorted in the same way as those of the tasks.
    EXPECT_EQ(model.availableStatuses({}), (std::vector<QString>{QStringLiteral("Done"), QStringLiteral("to do")}));
    model.environment.currentList->statuses.clear();
    model.listFilter = TaskListFilter::all;

    // With a status chosen, the tasks offer only that one.
    model.selectedStatus = QStringLiteral("alpha");
    // The choices are drawn from tasks that have already passed the status filter. With "alpha"
    // chosen just task 2 is left, and its status is the one name offered.
    EXPECT_EQ(model.availableStatuses(model.filteredTasks(tasks)), std::vector<QString>{QStringLiteral("alpha")});
}

// People are told apart by id, not by name: 1 and 8 are both called "alpha" and both stay. For id
// 2 the member's "Beta" is met first and wins over the "Beta (old name)" on the task. The result
// is then sorted by name without regard to case, so members do not stay ahead of assignees.
TEST(MyDayViewModel, PeopleComeFromTheListMembersThenTheAssigneesEachOnce)
{
    MyDayViewModel model = signedIn();
    model.assigneeFilter = TaskAssigneeFilter::anyone();
    MyDayEnvironment::CurrentList list = sprint12();
    Member beta;
    beta.id = 2;
    beta.username = QStringLiteral("Beta");
    Member mailOnly;
    // Has no username, so the address serves as the name. User 7 below has neither and becomes
    // "User 7".
    mailOnly.id = 3;
    mailOnly.email = QStringLiteral("zed@example.com");
    list.members = {beta, mailOnly};
    model.environment.currentList = list; // under "All lists": its members still come first
    const std::vector<KSTaskSummary> tasks = {
        task({.id = "t1", .assignees = std::vector{user(2, QStringLiteral("Beta (old name)")), user(1, QStringLiteral("alpha"))}}),
        task({.id = "t2", .assignees = std::vector{user(7), user(8, QStringLiteral("alpha"))}}),
    };
    const std::vector<AssigneeChoice> people = model.availableAssignees(model.filteredTasks(tasks));
    EXPECT_EQ(people, (std::vector<AssigneeChoice>{{1, QStringLiteral("alpha")},
                                                   {8, QStringLiteral("alpha")},
                                                   {2, QStringLiteral("Beta")},
                                                   {7, QStringLiteral("User 7")},
                                                   {3, QStringLiteral("zed@example.com")}}));
}

TEST(MyDayViewModel, TextsFollowTheChoices)
{
    struct Case
    {
        const char *name;
        std::function<void(MyDayViewModel &)> setUp;
        QString placeholder;
        QString status;
        QString assignee;
        QString list;
        QString empty;
    };
    const std::vector<Case> cases = {
        {"fresh", [](MyDayViewModel &) {}, QStringLiteral("Search tasks…"), QStringLiteral("Status"),
         QStringLiteral("Me"), QStringLiteral("All lists"), QStringLiteral("No open tasks assigned to you.")},
        {"current list, anyone, a status",
         [](MyDayViewModel &m) {
             // The status chip shows "in progress" as "In Progress". That is for display: the
             // request and the filter keep the spelling of the list.
             m.listFilter = TaskListFilter::current;
             m.environment.currentList = sprint12();
             m.assigneeFilter = TaskAssigneeFilter::anyone();
             m.selectedStatus = QStringLiteral("in progress");
         },
         QStringLiteral("Search in Sprint 12…"), QStringLiteral("In Progress"), QStringLiteral("Anyone"),
         QStringLiteral("Sprint 12"), QStringLiteral("No open tasks match the current filters.")},
        {"current list without one, unassigned",
         [](MyDayViewModel &m) {
             // Without a selected list there is no name to show, so the chip names the choice
             // itself, "Current list", and the placeholder goes back to the general one.
             m.listFilter = TaskListFilter::current;
             m.assigneeFilter = TaskAssigneeFilter::unassigned();
         },
         QStringLiteral("Search tasks…"), QStringLiteral("Status"), QStringLiteral("Unassigned"),
         QStringLiteral("Current list"), QStringLiteral("No unassigned tasks match the current filters.")},
        {"a person",
         [](MyDayViewModel &m) { m.assigneeFilter = TaskAssigneeFilter::person(7, QStringLiteral("Ann <b>Lee</b>")); },
         QStringLiteral("Search tasks…"), QStringLiteral("Status"), QStringLiteral("Ann <b>Lee</b>"),
         QStringLiteral("All lists"), QStringLiteral("No open tasks assigned to Ann <b>Lee</b>.")},
    };
    for (const Case &c : cases) {
        MyDayViewModel model = signedIn();
        c.setUp(model);
        EXPECT_EQ(model.searchPlaceholder(), c.placeholder) << c.name;
        EXPECT_EQ(model.statusChipTitle(), c.status) << c.name;
        // A person's name comes out as it was given, angle brackets included. The model does not
        // escape it, so whoever shows these texts must treat them as plain text and not as markup.
        EXPECT_EQ(model.assigneeChipTitle(), c.assignee) << c.name;
        EXPECT_EQ(model.listChipTitle(), c.list) << c.name;
        EXPECT_EQ(model.emptyStateTitle(), c.empty) << c.name;
    }
}

// The states are tried in a fixed order: loading and error apply just while there are no tasks,
// then a running search decides by its own results, and last the filtered tasks decide between the
// sections and the empty text. During a search hasFiltered has no say: it is true in the no-match
// case and false in the one with results.
TEST(MyDayViewModel, TheFirstStateThatAppliesIsShown)
{
    using C = MyDayContent;
    struct Case
    {
        // The same order as the parameters of content(). All six are bool, so a swapped pair would
        // still compile.
        bool loading, error, hasTasks, searching, hasResults, hasFiltered;
        MyDayContent content;
    };
    const std::vector<Case> cases = {
        {true, true, false, true, false, false, C::loading},
        {true, false, true, false, false, true, C::grouped}, // a refresh keeps the list on screen
        {false, true, false, true, true, true, C::error},
        {false, true, true, false, false, true, C::grouped}, // a failure with tasks keeps them, silently
        {false, false, true, true, false, true, C::noMatch},
        {false, false, true, true, true, false, C::searchResults},
        {false, false, true, false, false, false, C::empty},
        {false, false, false, false, false, false, C::empty},
    };
    // Walked by index because these cases have no names; a failure reports the position, counted
    // from 0.
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const Case &c = cases[i];
        EXPECT_EQ(MyDayViewModel::content(c.loading, c.error, c.hasTasks, c.searching, c.hasResults, c.hasFiltered),
                  c.content)
            << "case " << i;
    }
}
