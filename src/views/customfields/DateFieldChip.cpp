/*
 * Shows one date field's stored day on a chip. The draft holds the value: refresh reads it by
 * field id and builds both the face and the accessibility text from it, whenever the draft's
 * custom values or the widget's locale change.
 */
#include "views/customfields/DateFieldChip.h"

#include "app/AppState.h"
#include "features/capture/customfields/DateFieldChipModel.h"
#include "views/customfields/DateFieldPopover.h"

#include <QEvent>

namespace kestrik::views {

DateFieldChip::DateFieldChip(AppState &app, CustomField field, WallClock clock, QWidget *parent)
    : PopoverChip(parent)
    , m_app(app)
    , m_field(std::move(field))
    , m_clock(std::move(clock))
{
    connect(&m_app.draft(), &TaskDraft::customChanged, this, &DateFieldChip::refresh);
    refresh();
}

QWidget *DateFieldChip::makePopover()
{
    return new DateFieldPopover(m_app, m_field, m_clock);
}

void DateFieldChip::changeEvent(QEvent *event)
{
    // The face is formatted with locale(), so its text must be rebuilt here.
    if (event->type() == QEvent::LocaleChange) {
        refresh();
    }
    PopoverChip::changeEvent(event);
}

void DateFieldChip::refresh()
{
    const auto date = DateFieldChipModel::storedDate(m_app.draft().custom(), m_field.id);
    setFace(DateFieldChipModel::face(m_field, date, m_clock.zone(), locale()));
    setAccessibility(m_field.name, DateFieldChipModel::accessibilityValue(date, m_clock.zone(), locale()));
}

} // namespace kestrik::views
