#pragma once

#include "api/KSStatus.h"
#include "features/capture/fieldrows/ChipFace.h"
#include "features/capture/fieldrows/ChipMenuItem.h"

#include <QColor>
#include <QString>

#include <optional>
#include <vector>

// The status chip: one of the list's statuses, or none for the list's default status.
// A status is named as the service gave it; only the texts shown change its case.
namespace kestrik::StatusChipModel {

// One item per status in the list's order, its name capitalized ("in progress" → "In
// Progress") and checked when it is exactly the chosen one. The item's key is the name as
// the service gave it, which is what choosing it stores.
std::vector<ChipMenuItem<QString>> menuItems(const std::vector<KSStatus> &statuses,
                                             const std::optional<QString> &selected);

// The colour of the first status named exactly as the chosen one, when it holds a valid
// hexadecimal colour; none without a choice, for an unknown status or a bad colour.
std::optional<QColor> selectedColor(const std::optional<QString> &selected, const std::vector<KSStatus> &statuses);

// The chosen status in upper case and tinted in its colour, or "Status".
ChipFace face(const std::optional<QString> &selected, const std::vector<KSStatus> &statuses);

// Read to assistive technology: the stored name as it is, or "Default".
QString accessibilityValue(const std::optional<QString> &selected);

} // namespace kestrik::StatusChipModel
