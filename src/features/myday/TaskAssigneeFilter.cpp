/*
 * Applies an assignee choice at two points: serverAssigneeIDs() narrows the fetch and admits()
 * judges a loaded task. Both receive the signed-in user as an argument, so a `mine` filter stores
 * no id and follows a change of user. A nullopt from serverAssigneeIDs() means no condition, not
 * no tasks, which leaves admits() to do the sorting out for `unassigned`.
 */
#include "features/myday/TaskAssigneeFilter.h"

#include <algorithm>

namespace kestrik {

namespace {
bool isAssignedTo(const KSTaskSummary &task, std::int64_t userID)
{
    if (!task.assignees) {
        return false;
    }
    return std::any_of(task.assignees->begin(), task.assignees->end(),
                       [userID](const KSUser &user) { return user.id == userID; });
}
} // namespace

TaskAssigneeFilter TaskAssigneeFilter::person(std::int64_t id, QString name)
{
    TaskAssigneeFilter filter(Kind::person);
    filter.m_personID = id;
    filter.m_personName = std::move(name);
    return filter;
}

std::optional<std::vector<std::int64_t>>
TaskAssigneeFilter::serverAssigneeIDs(const std::optional<std::int64_t> &signedInUserID) const
{
    switch (m_kind) {
    case Kind::person: return std::vector<std::int64_t>{m_personID};
    case Kind::mine:
        // Nobody signed in gives nullopt here, yet admits() then rejects every task; callers must
        // handle that case before fetching.
        if (signedInUserID) {
            return std::vector<std::int64_t>{*signedInUserID};
        }
        return std::nullopt;
    case Kind::anyone:
    case Kind::unassigned: return std::nullopt;
    }
    return std::nullopt;
}

bool TaskAssigneeFilter::admits(const KSTaskSummary &task, const std::optional<std::int64_t> &signedInUserID) const
{
    switch (m_kind) {
    case Kind::person: return isAssignedTo(task, m_personID);
    case Kind::mine: return signedInUserID && isAssignedTo(task, *signedInUserID);
    case Kind::anyone: return true;
    // A missing assignee list and an empty one both count as unassigned.
    case Kind::unassigned: return !task.assignees || task.assignees->empty();
    }
    return false;
}

QString TaskAssigneeFilter::keyToken() const
{
    switch (m_kind) {
    // The id identifies the person, so two people with the same name get different tokens.
    case Kind::person: return QStringLiteral("person:") + QString::number(m_personID);
    case Kind::mine: return QStringLiteral("mine");
    case Kind::anyone: return QStringLiteral("anyone");
    case Kind::unassigned: return QStringLiteral("unassigned");
    }
    return {};
}

} // namespace kestrik
