/*
 * Connects a labels field's menu to the draft, where the chosen ids are kept. The chip holds no
 * selection of its own: choose and refresh both read it from the draft.
 */
#include "views/customfields/LabelsFieldChip.h"

#include "app/AppState.h"
#include "features/capture/customfields/LabelsFieldChipModel.h"

namespace kestrik::views {

LabelsFieldChip::LabelsFieldChip(AppState &app, CustomField field, QWidget *parent)
    : OptionFieldChip(app, std::move(field), parent)
{
    refresh();
}

void LabelsFieldChip::choose(const QVariant &key)
{
    // The stored value is replaced as a whole, so the toggle starts from the current set to keep
    // the other labels.
    const std::set<QString> selected = LabelsFieldChipModel::selectedIDs(m_app.draft().custom(), m_field.id);
    m_app.setCustomValue(CustomValue{CustomValue::Labels{LabelsFieldChipModel::toggled(selected, key.toString())}},
                         m_field.id);
}

void LabelsFieldChip::clearChoice()
{
    m_app.setCustomValue(CustomValue{CustomValue::Labels{}}, m_field.id);
}

void LabelsFieldChip::refresh()
{
    const std::set<QString> selected = LabelsFieldChipModel::selectedIDs(m_app.draft().custom(), m_field.id);
    showValue(LabelsFieldChipModel::face(m_field, selected), LabelsFieldChipModel::accessibilityValue(selected.size()),
              LabelsFieldChipModel::menuItems(m_field, selected), !selected.empty());
}

} // namespace kestrik::views
