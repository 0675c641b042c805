/*
 * Derives the assignee chip and its menu from two inputs: the list's members and the set of
 * assigned ids. The members supply names and order, the set supplies the checks, and toggled
 * returns the next set without touching the caller's. No state is held, so a change shows once the
 * functions are called again with the new set.
 */
#include "features/capture/fieldrows/AssigneeChipModel.h"

namespace kestrik::AssigneeChipModel {

std::vector<ChipMenuItem<std::int64_t>> menuItems(const std::vector<Member> &members,
                                                  const std::set<std::int64_t> &assignees)
{
    std::vector<ChipMenuItem<std::int64_t>> items;
    items.reserve(members.size());
    for (const Member &member : members) {
        items.push_back({member.id, member.displayName(), assignees.contains(member.id)});
    }
    return items;
}

QString title(const std::vector<Member> &members, const std::set<std::int64_t> &assignees)
{
    std::vector<const Member *> selected;
    for (const Member &member : members) {
        if (assignees.contains(member.id)) {
            selected.push_back(&member);
        }
    }
    switch (selected.size()) {
    case 0: return QStringLiteral("Assignee");
    case 1: return selected.front()->displayName();
    default: return QString::number(selected.size()) + QStringLiteral(" assignees");
    }
}

ChipFace face(const std::vector<Member> &members, const std::set<std::int64_t> &assignees)
{
    // The caption counts known members while the active flag looks at the set alone: {7} without a
    // member 7 gives an active chip reading "Assignee".
    return ChipFace{QStringLiteral("person"), title(members, assignees), std::nullopt, !assignees.empty()};
}

std::set<std::int64_t> toggled(std::set<std::int64_t> assignees, std::int64_t id)
{
    // erase returns how many ids it removed, so 0 means the id was absent and has to be added.
    if (assignees.erase(id) == 0) {
        assignees.insert(id);
    }
    return assignees;
}

} // namespace kestrik::AssigneeChipModel
