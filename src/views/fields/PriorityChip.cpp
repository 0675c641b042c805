/*
 * Shows the draft's priority on a menu chip and writes the picked one back, with an empty optional
 * for none.
 */
#include "views/fields/PriorityChip.h"

#include "app/AppState.h"
#include "features/capture/fieldrows/PriorityChipModel.h"

namespace kestrik::views {

PriorityChip::PriorityChip(AppState &app, QWidget *parent)
    : MenuChip(QStringLiteral("No priority"), parent)
    , m_app(app)
{
    setObjectName(QStringLiteral("priorityChip"));
    // Also catches changes made outside this menu; the call below fills the face and the menu for
    // the first time.
    connect(&m_app.draft(), &TaskDraft::priorityChanged, this, &PriorityChip::refresh);
    refresh();
}

void PriorityChip::choose(const QVariant &key)
{
    m_app.draft().setPriority(key.value<std::int64_t>());
}

void PriorityChip::clearChoice()
{
    m_app.draft().setPriority(std::nullopt);
}

void PriorityChip::refresh()
{
    const auto &priority = m_app.draft().priority();
    const ChipFace face = PriorityChipModel::face(priority);
    setFace(face);
    setAccessibility(QStringLiteral("Priority"), face.text);
    showChoices(choicesOf(PriorityChipModel::menuItems(priority)), priority.has_value());
}

} // namespace kestrik::views
