#pragma once

#include "api/CustomField.h"
#include "views/fields/MenuChip.h"

namespace kestrik {
class AppState;
} // namespace kestrik

namespace kestrik::views {

// A drop-down field's chip: a menu of the field's options, the chosen one checked, and
// "Clear" while an id is stored. Disabled while the field offers no option.
class DropdownFieldChip : public MenuChip
{
    Q_OBJECT
public:
    DropdownFieldChip(AppState &app, CustomField field, QWidget *parent = nullptr);

protected:
    void choose(const QVariant &key) override;
    void clearChoice() override;
    void refresh() override;

private:
    AppState &m_app;
    CustomField m_field;
};

} // namespace kestrik::views
