/*
 * Connects a drop-down field's menu to the draft. A choice or a clear writes an option id or
 * nothing through AppState, and refresh reads the stored id back to rebuild face, menu and Clear.
 */
#include "views/customfields/DropdownFieldChip.h"

#include "app/AppState.h"
#include "features/capture/customfields/DropdownFieldChipModel.h"

namespace kestrik::views {

DropdownFieldChip::DropdownFieldChip(AppState &app, CustomField field, QWidget *parent)
    : OptionFieldChip(app, std::move(field), parent)
{
    // Called here because a virtual call in the base constructor would not reach this override.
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
    showValue(DropdownFieldChipModel::face(m_field, stored), DropdownFieldChipModel::accessibilityValue(m_field, stored),
              DropdownFieldChipModel::menuItems(m_field, stored), DropdownFieldChipModel::offersClear(stored));
}

} // namespace kestrik::views
