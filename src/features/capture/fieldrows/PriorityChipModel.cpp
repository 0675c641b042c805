/*
 * Serves the priority chip and its menu from one fixed table, so names, colours and order are the
 * same in both. The choice is an optional number that is compared with the table's values and
 * never used as an index, so numbers outside it are harmless.
 */
#include "features/capture/fieldrows/PriorityChipModel.h"

#include "support/SystemColors.h"

#include <algorithm>

namespace kestrik::PriorityChipModel {

const std::vector<Priority> &priorities()
{
    static const std::vector<Priority> table{
        {1, QStringLiteral("Urgent"), SystemColors::red()},
        {2, QStringLiteral("High"), SystemColors::orange()},
        {3, QStringLiteral("Normal"), SystemColors::blue()},
        {4, QStringLiteral("Low"), SystemColors::gray()},
    };
    return table;
}

std::vector<ChipMenuItem<std::int64_t>> menuItems(const std::optional<std::int64_t> &selected)
{
    std::vector<ChipMenuItem<std::int64_t>> items;
    for (const Priority &priority : priorities()) {
        // An empty optional equals no number, so without a choice every item stays unchecked.
        items.push_back({priority.value, priority.name, selected == priority.value});
    }
    return items;
}

ChipFace face(const std::optional<std::int64_t> &selected)
{
    const auto &table = priorities();
    const auto match = std::find_if(table.begin(), table.end(),
                                    [&](const Priority &priority) { return selected == priority.value; });
    if (match == table.end()) {
        // Reached both without a choice and with an unknown number; only has_value tells them
        // apart. A stored 7 reads "Priority" on an active chip, no choice reads the same on an
        // inactive one.
        return ChipFace{QStringLiteral("flag"), QStringLiteral("Priority"), std::nullopt, selected.has_value()};
    }
    return ChipFace{QStringLiteral("flag"), match->name, match->color, true};
}

} // namespace kestrik::PriorityChipModel
