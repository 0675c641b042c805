#include "features/myday/TaskTree.h"

#include <QHash>
#include <QSet>

#include <utility>

namespace kestrik {

std::vector<std::size_t> TaskTreeList::rootTasks() const
{
    QSet<QString> ids;
    ids.reserve(static_cast<qsizetype>(m_tasks.size()));
    for (const KSTaskSummary &task : m_tasks) {
        ids.insert(task.id);
    }
    std::vector<std::size_t> roots;
    for (std::size_t i = 0; i < m_tasks.size(); ++i) {
        const std::optional<QString> &parent = m_tasks[i].parentTaskID;
        if (!parent || !ids.contains(*parent)) {
            roots.push_back(i);
        }
    }
    return roots;
}

std::vector<TaskTreeRow> TaskTreeList::rows() const
{
    // Each parent's subtasks in list order, found once instead of by a scan per node.
    QHash<QString, std::vector<std::size_t>> children;
    for (std::size_t i = 0; i < m_tasks.size(); ++i) {
        if (const std::optional<QString> &parent = m_tasks[i].parentTaskID) {
            children[*parent].push_back(i);
        }
    }

    std::vector<TaskTreeRow> rows;
    rows.reserve(m_tasks.size());
    QSet<QString> drawn;
    // Depth-first without recursion: a chain of subtasks may be as long as the list.
    std::vector<TaskTreeRow> pending;
    const std::vector<std::size_t> roots = rootTasks();
    for (auto root = roots.rbegin(); root != roots.rend(); ++root) {
        pending.push_back({*root, 0});
    }
    while (!pending.empty()) {
        const TaskTreeRow row = pending.back();
        pending.pop_back();
        const QString &id = m_tasks[row.index].id;
        if (drawn.contains(id)) {
            continue;
        }
        drawn.insert(id);
        rows.push_back(row);
        const auto found = children.constFind(id);
        if (found == children.constEnd()) {
            continue;
        }
        for (auto child = found->rbegin(); child != found->rend(); ++child) {
            if (!drawn.contains(m_tasks[*child].id)) {
                pending.push_back({*child, row.depth + 1});
            }
        }
    }
    return rows;
}

} // namespace kestrik
