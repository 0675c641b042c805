#pragma once

#include "api/Member.h"
#include "features/capture/fieldrows/ChipFace.h"
#include "features/capture/fieldrows/ChipMenuItem.h"

#include <QString>

#include <cstdint>
#include <set>
#include <vector>

// The assignee chip: any number of the list's members, by user id.
namespace kestrik::AssigneeChipModel {

// One item per member in the list's order, named by its display name and checked while
// its id is assigned.
std::vector<ChipMenuItem<std::int64_t>> menuItems(const std::vector<Member> &members,
                                                  const std::set<std::int64_t> &assignees);

// "Assignee" with no known member assigned, the member's name with one, "3 assignees"
// with three. Assigned ids that belong to no member of the list are not counted.
QString title(const std::vector<Member> &members, const std::set<std::int64_t> &assignees);

// Active while any id is assigned, a known member or not.
ChipFace face(const std::vector<Member> &members, const std::set<std::int64_t> &assignees);

// The set with `id` removed when it holds it, else added; other ids stay.
std::set<std::int64_t> toggled(std::set<std::int64_t> assignees, std::int64_t id);

} // namespace kestrik::AssigneeChipModel
