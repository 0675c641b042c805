#pragma once

#include "api/KSTaskSummary.h"

#include <QString>

#include <cstdint>
#include <optional>
#include <vector>

namespace kestrik {

// Whose tasks the Tasks tab lists: one chosen person, the signed-in user (the default),
// anyone, or nobody.
//
// `person` and `mine` ask the service for that one assignee and check it again on the
// loaded tasks; `anyone` and `unassigned` ask for every assignee, and `unassigned` keeps
// only the tasks nobody is assigned to.
class TaskAssigneeFilter
{
public:
    enum class Kind { person, mine, anyone, unassigned };

    static TaskAssigneeFilter person(std::int64_t id, QString name);
    static TaskAssigneeFilter mine() { return TaskAssigneeFilter(Kind::mine); }
    static TaskAssigneeFilter anyone() { return TaskAssigneeFilter(Kind::anyone); }
    static TaskAssigneeFilter unassigned() { return TaskAssigneeFilter(Kind::unassigned); }

    [[nodiscard]] Kind kind() const { return m_kind; }
    // The chosen person's id and the name their choice was offered under (person only).
    [[nodiscard]] std::int64_t personID() const { return m_personID; }
    [[nodiscard]] const QString &personName() const { return m_personName; }

    // The assignee ids a fetch sends: the person's, or the signed-in user's (none while
    // nobody is signed in); none for anyone and unassigned.
    [[nodiscard]] std::optional<std::vector<std::int64_t>>
    serverAssigneeIDs(const std::optional<std::int64_t> &signedInUserID) const;

    // Whether a loaded task passes: assigned to the person or the signed-in user, always
    // for anyone, assigned to nobody for unassigned.
    [[nodiscard]] bool admits(const KSTaskSummary &task, const std::optional<std::int64_t> &signedInUserID) const;

    // The choice in a refresh key: "mine", "anyone", "unassigned" or "person:" and the id.
    [[nodiscard]] QString keyToken() const;

    bool operator==(const TaskAssigneeFilter &) const = default;

private:
    explicit TaskAssigneeFilter(Kind kind)
        : m_kind(kind)
    {
    }

    Kind m_kind = Kind::mine;
    std::int64_t m_personID = 0;
    QString m_personName;
};

} // namespace kestrik
