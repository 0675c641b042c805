#include "views/customfields/DropdownFieldChip.h"

#include "app/AppState.h"
#include "features/capture/customfields/DropdownFieldChipModel.h"

namespace kestrik::views {

DropdownFieldChip::DropdownFieldChip(AppState &app, CustomField field, QWidget *parent)
    : MenuChip(QStringLiteral("Clear"), parent)
    , m_app(app)
    , m_field(std::move(field))
{
    connect(&m_app.draft(), &TaskDraft::customChanged, this, &DropdownFieldChip::refresh);
    refresh();
}

void DropdownFieldChip::choose(const QVariant &key)
{
    m_app.setCustomValue(CustomValue{CustomValue::Option{key.toString()}}, m_field.id);
}

void DropdownFieldChip::clearChoice()
{
    m_app.setCustomValue(CustomValue{CustomValue::Option{std::nullopt}}, m_field.id);
}

void DropdownFieldChip::refresh()
{
    const std::optional<QString> stored = DropdownFieldChipModel::storedOptionID(m_app.draft().custom(), m_field.id);
    setFace(DropdownFieldChipModel::face(m_field, stored));
    setAccessibility(m_field.name, DropdownFieldChipModel::accessibilityValue(m_field, stored));
    showChoices(choicesOf(DropdownFieldChipModel::menuItems(m_field, stored)),
                DropdownFieldChipModel::offersClear(stored));
    // Without options the menu cannot open: a stored value stays as it is.
    setEnabled(!customFieldOptions(m_field).empty());
}

} // namespace kestrik::views
