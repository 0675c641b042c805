#pragma once

#include "api/KSTaskSummary.h"

#include <cstddef>
#include <vector>

namespace kestrik {

// One drawn line of a task tree: the task at `index` of the list the tree was made from,
// `depth` levels below the top.
struct TaskTreeRow
{
    std::size_t index = 0;
    int depth = 0;

    bool operator==(const TaskTreeRow &) const = default;
};

// A flat, ordered list of tasks shown as parents followed by their subtasks.
//
// The top level holds, in list order, every task without a parent and every task whose
// parent is not in the list (a subtask whose parent lies in another section, or does not
// pass the filters, stands alone). Under each task come the tasks naming it as parent, in
// list order, each followed by its own subtasks, as deep as the links go.
//
// Each task id is drawn once, at its first place in that walk: a later task with the same
// id is left out, so duplicates and a task naming itself as parent never repeat or loop.
// Tasks whose parent links go round in a circle without reaching the top level are not
// drawn at all.
class TaskTreeList
{
public:
    explicit TaskTreeList(const std::vector<KSTaskSummary> &tasks)
        : m_tasks(tasks)
    {
    }

    // The top-level tasks' indexes, in list order.
    [[nodiscard]] std::vector<std::size_t> rootTasks() const;

    // Every drawn line, top to bottom: each task followed by its subtasks.
    [[nodiscard]] std::vector<TaskTreeRow> rows() const;

private:
    const std::vector<KSTaskSummary> &m_tasks;
};

// The leading inset, in pixels, of a row's content and of the separator under it at
// `depth`: 14 plus 18 per level.
constexpr int taskTreeInset(int depth)
{
    return 14 + 18 * depth;
}

} // namespace kestrik
