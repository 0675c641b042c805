/*
 * Keeps a menu chip and the draft's status in step: choosing or clearing writes to the draft, and
 * refresh() rebuilds the face, spoken value and menu from the draft and the list's statuses when
 * either reports a change.
 */
#include "views/fields/StatusChip.h"

#include "app/AppState.h"
#include "features/capture/fieldrows/StatusChipModel.h"

namespace kestrik::views {

StatusChip::StatusChip(AppState &app, ListContext &context, QWidget *parent)
    : MenuChip(QStringLiteral("Default status"), parent)
    , m_app(app)
    , m_context(&context)
{
    setObjectName(QStringLiteral("statusChip"));
    connect(&m_app.draft(), &TaskDraft::statusChanged, this, &StatusChip::refresh);
    connect(&context, &ListContext::statusesChanged, this, &StatusChip::refresh);
    refresh();
}

void StatusChip::choose(const QVariant &key)
{
    m_app.draft().setStatus(key.toString());
}

void StatusChip::clearChoice()
{
    // No choice is an empty optional, not an empty string: refresh() passes has_value() to
    // showChoices().
    m_app.draft().setStatus(std::nullopt);
}

void StatusChip::refresh()
{
    if (m_context.isNull()) {
        return;
    }
    const auto &selected = m_app.draft().status();
    const auto &statuses = m_context->statuses();
    setFace(StatusChipModel::face(selected, statuses));
    setAccessibility(QStringLiteral("Status"), StatusChipModel::accessibilityValue(selected));
    showChoices(choicesOf(StatusChipModel::menuItems(statuses, selected)), selected.has_value());
    setEnabled(!statuses.empty());
}

} // namespace kestrik::views
