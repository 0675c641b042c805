#include "features/myday/TaskTree.h"

#include <QHash>

#include <utility>

namespace kestrik {

namespace {

// The parent links of a list, worked out once with one look-up per task: tasks are known
// by the place where their id first occurs, so duplicates of an id share one place.
struct Links
{
    // Each task's id, as the place where that id first occurs.
    std::vector<std::size_t> idPlace;
    // The tasks naming each place's id as their parent, in list order.
    std::vector<std::vector<std::size_t>> children;
    // The tasks without a parent in the list, in list order.
    std::vector<std::size_t> roots;
};

Links linksOf(const std::vector<KSTaskSummary> &tasks)
{
    const std::size_t count = tasks.size();
    Links links;
    links.idPlace.resize(count);
    links.children.resize(count);
    QHash<QString, std::size_t> firstPlace;
    firstPlace.reserve(static_cast<qsizetype>(count));
    for (std::size_t i = 0; i < count; ++i) {
        auto found = firstPlace.constFind(tasks[i].id);
        if (found == firstPlace.constEnd()) {
            found = firstPlace.insert(tasks[i].id, i);
        }
        links.idPlace[i] = found.value();
    }
    for (std::size_t i = 0; i < count; ++i) {
        const std::optional<QString> &parent = tasks[i].parentTaskID;
        const auto found = parent ? firstPlace.constFind(*parent) : firstPlace.constEnd();
        if (found == firstPlace.constEnd()) {
            links.roots.push_back(i);
        } else {
            links.children[found.value()].push_back(i);
        }
    }
    return links;
}

} // namespace

std::vector<std::size_t> TaskTreeList::rootTasks() const
{
    return linksOf(m_tasks).roots;
}

std::vector<TaskTreeRow> TaskTreeList::rows() const
{
    const Links links = linksOf(m_tasks);
    std::vector<TaskTreeRow> rows;
    rows.reserve(m_tasks.size());
    // By id place: whether that id has been drawn.
    std::vector<bool> drawn(m_tasks.size(), false);
    // Depth-first without recursion: a chain of subtasks may be as long as the list.
    std::vector<TaskTreeRow> pending;
    for (auto root = links.roots.rbegin(); root != links.roots.rend(); ++root) {
        pending.push_back({*root, 0});
    }
    while (!pending.empty()) {
        const TaskTreeRow row = pending.back();
        pending.pop_back();
        const std::size_t place = links.idPlace[row.index];
        if (drawn[place]) {
            continue;
        }
        drawn[place] = true;
        rows.push_back(row);
        const std::vector<std::size_t> &children = links.children[place];
        for (auto child = children.rbegin(); child != children.rend(); ++child) {
            if (!drawn[links.idPlace[*child]]) {
                pending.push_back({*child, row.depth + 1});
            }
        }
    }
    return rows;
}

} // namespace kestrik
