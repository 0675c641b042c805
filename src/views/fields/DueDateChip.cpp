/*
 * Shows the draft's due date as text and opens its editor. refresh builds one title from the
 * draft, the clock and the locale, and uses it for both the face and the accessibility text. It
 * runs on the draft's signals and at each showing.
 */
#include "views/fields/DueDateChip.h"

#include "app/AppState.h"
#include "features/capture/fieldrows/DueDateChipModel.h"
#include "views/fields/DueDatePopover.h"

namespace kestrik::views {

DueDateChip::DueDateChip(AppState &app, WallClock clock, QWidget *parent)
    : PopoverChip(parent)
    , m_app(app)
    , m_clock(std::move(clock))
{
    setObjectName(QStringLiteral("dueDateChip"));
    const TaskDraft &draft = m_app.draft();
    // These are the draft values that the title is built from; the reminder's lead time is not
    // among them.
    for (const auto changed : {&TaskDraft::dueDateChanged, &TaskDraft::includeDueTimeChanged,
                               &TaskDraft::reminderEnabledChanged}) {
        connect(&draft, changed, this, &DueDateChip::refresh);
    }
    refresh();
}

QWidget *DueDateChip::makePopover()
{
    // The clock is copied, as the chip needs its own for later titles.
    return new DueDatePopover(m_app.draft(), m_app.notifications(), m_clock);
}

void DueDateChip::showEvent(QShowEvent *event)
{
    // "Today" turns into "Yesterday" at midnight without the draft changing.
    refresh();
    PopoverChip::showEvent(event);
}

void DueDateChip::refresh()
{
    const TaskDraft &draft = m_app.draft();
    const QString title = DueDateChipModel::title(draft.dueDate(), draft.includeDueTime(), draft.reminderEnabled(),
                                                  m_clock.now(), m_clock.zone(), locale());
    setFace(DueDateChipModel::face(title, draft.dueDate().has_value()));
    setAccessibility(QStringLiteral("Due date"), title);
}

} // namespace kestrik::views
