/*
 * Shows the list's statuses as menu items and the chosen one as a chip. The service's exact name
 * is the identity used for keys, checks and the colour lookup; changes of case go only into
 * display texts and are never compared. face gets its tint from selectedColor, which searches the
 * list anew on each call.
 */
#include "features/capture/fieldrows/StatusChipModel.h"

#include "support/HexColor.h"
#include "support/WordCapitalization.h"

#include <algorithm>

namespace kestrik::StatusChipModel {

std::vector<ChipMenuItem<QString>> menuItems(const std::vector<KSStatus> &statuses,
                                             const std::optional<QString> &selected)
{
    std::vector<ChipMenuItem<QString>> items;
    items.reserve(statuses.size());
    for (const KSStatus &status : statuses) {
        items.push_back({status.status, capitalizedWords(status.status), selected == status.status});
    }
    return items;
}

std::optional<QColor> selectedColor(const std::optional<QString> &selected, const std::vector<KSStatus> &statuses)
{
    if (!selected) {
        return std::nullopt;
    }
    // The comparison is case-sensitive: "Done" does not find "done", and the chip then goes
    // untinted.
    const auto match =
        std::find_if(statuses.begin(), statuses.end(), [&](const KSStatus &status) { return status.status == *selected; });
    return match != statuses.end() ? colorFromKestrikHex(match->color) : std::nullopt;
}

ChipFace face(const std::optional<QString> &selected, const std::vector<KSStatus> &statuses)
{
    // Caption and active flag depend on the choice alone, so a status missing from the list still
    // shows its name, as in "IN REVIEW", on an active chip.
    return ChipFace{QStringLiteral("circlebadge.fill"), selected ? selected->toUpper() : QStringLiteral("Status"),
                    selectedColor(selected, statuses), selected.has_value()};
}

QString accessibilityValue(const std::optional<QString> &selected)
{
    return selected.value_or(QStringLiteral("Default"));
}

} // namespace kestrik::StatusChipModel
