/*
 * Shows one checkbox field of the draft and flips it on a click. toggle writes the opposite value
 * through AppState and leaves the chip's look alone; refresh redraws it from the draft when
 * customChanged fires.
 */
#include "views/customfields/CheckboxFieldChip.h"

#include "app/AppState.h"
#include "features/capture/customfields/CheckboxFieldChipModel.h"

namespace kestrik::views {

CheckboxFieldChip::CheckboxFieldChip(AppState &app, CustomField field, QWidget *parent)
    : FieldChip(parent)
    , m_app(app)
    , m_field(std::move(field))
{
    connect(this, &QToolButton::clicked, this, &CheckboxFieldChip::toggle);
    connect(&m_app.draft(), &TaskDraft::customChanged, this, &CheckboxFieldChip::refresh);
    refresh();
}

void CheckboxFieldChip::toggle()
{
    // Read from the draft at each click, as the chip keeps no copy that could go stale.
    const bool checked = CheckboxFieldChipModel::isChecked(m_app.draft().custom(), m_field.id);
    m_app.setCustomValue(CustomValue{CustomValue::Checkbox{!checked}}, m_field.id);
}

void CheckboxFieldChip::refresh()
{
    const bool checked = CheckboxFieldChipModel::isChecked(m_app.draft().custom(), m_field.id);
    setFace(CheckboxFieldChipModel::face(m_field, checked));
    setAccessibility(m_field.name, CheckboxFieldChipModel::accessibilityValue(checked));
}

} // namespace kestrik::views
