#include "views/customfields/LabelsFieldChip.h"

#include "app/AppState.h"
#include "features/capture/customfields/CustomFieldOptions.h"
#include "features/capture/customfields/LabelsFieldChipModel.h"

namespace kestrik::views {

LabelsFieldChip::LabelsFieldChip(AppState &app, CustomField field, QWidget *parent)
    : MenuChip(QStringLiteral("Clear"), parent)
    , m_app(app)
    , m_field(std::move(field))
{
    connect(&m_app.draft(), &TaskDraft::customChanged, this, &LabelsFieldChip::refresh);
    refresh();
}

void LabelsFieldChip::choose(const QVariant &key)
{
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
    setFace(LabelsFieldChipModel::face(m_field, selected));
    setAccessibility(m_field.name, LabelsFieldChipModel::accessibilityValue(selected.size()));
    showChoices(choicesOf(LabelsFieldChipModel::menuItems(m_field, selected)), !selected.empty());
    setEnabled(!customFieldOptions(m_field).empty());
}

} // namespace kestrik::views
