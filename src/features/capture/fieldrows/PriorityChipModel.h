#pragma once

#include "features/capture/fieldrows/ChipFace.h"
#include "features/capture/fieldrows/ChipMenuItem.h"

#include <QColor>
#include <QString>

#include <cstdint>
#include <optional>
#include <vector>

// The priority chip: one of four fixed priorities, or none. The number is what the service
// stores; the colour only tints the chip.
namespace kestrik::PriorityChipModel {

struct Priority
{
    std::int64_t value;
    QString name;
    QColor color;
};

// Urgent (1, red), High (2, orange), Normal (3, blue), Low (4, gray), in that order.
const std::vector<Priority> &priorities();

// One item per priority, checked when it is the chosen one. A number outside the table
// (a template in the settings file may hold one) checks none.
std::vector<ChipMenuItem<std::int64_t>> menuItems(const std::optional<std::int64_t> &selected);

// The chosen priority's name in its colour; "Priority" with no tint for none or for a
// number outside the table, which is still a value: the chip is active.
ChipFace face(const std::optional<std::int64_t> &selected);

} // namespace kestrik::PriorityChipModel
