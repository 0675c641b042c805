/*
 * Links the member menu to the draft's assignees. refresh combines two sources, the draft's
 * assignees and the context's members, and runs when either changes; choose and clearChoice write
 * to the draft alone.
 */
#include "views/fields/AssigneeChip.h"

#include "app/AppState.h"
#include "features/capture/fieldrows/AssigneeChipModel.h"

namespace kestrik::views {

AssigneeChip::AssigneeChip(AppState &app, ListContext &context, QWidget *parent)
    : MenuChip(QStringLiteral("Clear assignees"), parent)
    , m_app(app)
    , m_context(&context)
{
    setObjectName(QStringLiteral("assigneeChip"));
    connect(&m_app.draft(), &TaskDraft::assigneesChanged, this, &AssigneeChip::refresh);
    connect(&context, &ListContext::membersChanged, this, &AssigneeChip::refresh);
    refresh();
}

void AssigneeChip::choose(const QVariant &key)
{
    TaskDraft &draft = m_app.draft();
    draft.setAssignees(AssigneeChipModel::toggled(draft.assignees(), key.value<std::int64_t>()));
}

void AssigneeChip::clearChoice()
{
    m_app.draft().setAssignees({});
}

void AssigneeChip::refresh()
{
    // The draft can still signal after the context is destroyed; the chip then keeps its last
    // face.
    if (m_context.isNull()) {
        return;
    }
    const auto &assignees = m_app.draft().assignees();
    const auto &members = m_context->members();
    setFace(AssigneeChipModel::face(members, assignees));
    setAccessibility(QStringLiteral("Assignee"), AssigneeChipModel::title(members, assignees));
    // Clear depends on the assignees, while the chip as a whole depends on the members.
    showChoices(choicesOf(AssigneeChipModel::menuItems(members, assignees)), !assignees.empty());
    setEnabled(!members.empty());
}

} // namespace kestrik::views
