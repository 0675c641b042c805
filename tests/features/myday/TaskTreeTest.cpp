// The task tree of the Tasks tab: which tasks stand at the top, which come under which,
// in what order and how deep, and what is left out when the parent links are not a tree.

#include "features/myday/TaskTree.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>

using namespace kestrik;

namespace {

// A task named after its id, with the parent given (none: "").
KSTaskSummary task(const char *id, const char *parent = "")
{
    KSTaskSummary t;
    t.id = QString::fromLatin1(id);
    t.name = t.id;
    if (*parent != '\0') {
        t.parentTaskID = QString::fromLatin1(parent);
    }
    return t;
}

// The drawn rows as "id@depth", with the list position for duplicates ("id#index@depth").
std::vector<std::string> drawn(const std::vector<KSTaskSummary> &tasks, bool withIndex = false)
{
    std::vector<std::string> out;
    for (const TaskTreeRow &row : TaskTreeList(tasks).rows()) {
        std::string text = tasks[row.index].id.toStdString();
        if (withIndex) {
            text += "#" + std::to_string(row.index);
        }
        out.push_back(text + "@" + std::to_string(row.depth));
    }
    return out;
}

} // namespace

TEST(TaskTree, ParentsComeBeforeTheirSubtasksInListOrder)
{
    struct Case
    {
        const char *name;
        std::vector<KSTaskSummary> tasks;
        std::vector<std::string> rows;
    };
    const std::vector<Case> cases = {
        {"empty", {}, {}},
        {"an orphan stands at the top", {task("a"), task("s", "elsewhere")}, {"a@0", "s@0"}},
        {"a subtask follows its parent across other tasks",
         {task("p"), task("x"), task("s", "p")},
         {"p@0", "s@1", "x@0"}},
        {"siblings keep the list's order", {task("c2", "p"), task("p"), task("c1", "p")}, {"p@0", "c2@1", "c1@1"}},
        {"three levels below the top",
         {task("d3", "d2"), task("d2", "d1"), task("d1", "root"), task("root")},
         {"root@0", "d1@1", "d2@2", "d3@3"}},
        {"the next root waits for every descendant",
         {task("a"), task("b"), task("a1", "a"), task("a11", "a1")},
         {"a@0", "a1@1", "a11@2", "b@0"}},
        {"a circle of parents is not drawn", {task("a", "b"), task("b", "a"), task("c")}, {"c@0"}},
        {"a circle hanging off a root is not drawn",
         {task("root"), task("x", "y"), task("y", "x")},
         {"root@0"}},
        {"a task naming itself as parent is not drawn", {task("self", "self"), task("ok")}, {"ok@0"}},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(drawn(c.tasks), c.rows) << c.name;
    }
}

TEST(TaskTree, EachIdIsDrawnOnceAtItsFirstPlace)
{
    // The same task twice, as two pages of one fetch can list it: drawn once, where the
    // walk first meets it; its subtasks once, under that place.
    EXPECT_EQ(drawn({task("a"), task("b"), task("a"), task("s", "a")}, true),
              (std::vector<std::string>{"a#0@0", "s#3@1", "b#1@0"}));
    // A duplicate that names its twin as parent would be its own child for ever.
    EXPECT_EQ(drawn({task("a"), task("a", "a"), task("s", "a")}, true),
              (std::vector<std::string>{"a#0@0", "s#2@1"}));
    // A subtask listed under two parents (a stale page) comes under the first one reached.
    EXPECT_EQ(drawn({task("p"), task("q"), task("s", "q"), task("s", "p")}, true),
              (std::vector<std::string>{"p#0@0", "s#3@1", "q#1@0"}));
}

TEST(TaskTree, AChainAsLongAsTheListIsWalkedWithoutRecursion)
{
    constexpr int length = 20000;
    std::vector<KSTaskSummary> chain;
    for (int i = length - 1; i >= 0; --i) {
        KSTaskSummary t;
        t.id = QString::number(i);
        if (i > 0) {
            t.parentTaskID = QString::number(i - 1);
        }
        chain.push_back(std::move(t));
    }
    const std::vector<TaskTreeRow> rows = TaskTreeList(chain).rows();
    ASSERT_EQ(rows.size(), static_cast<std::size_t>(length));
    EXPECT_EQ(chain[rows.back().index].id, QString::number(length - 1));
    EXPECT_EQ(rows.back().depth, length - 1);
}

TEST(TaskTree, RowsAndSeparatorsStartEighteenInPerLevel)
{
    EXPECT_EQ(taskTreeInset(0), 14);
    EXPECT_EQ(taskTreeInset(1), 32);
    EXPECT_EQ(taskTreeInset(3), 68);
}
