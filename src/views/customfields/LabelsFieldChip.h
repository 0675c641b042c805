#pragma once

#include "api/CustomField.h"
#include "views/fields/MenuChip.h"

namespace kestrik {
class AppState;
} // namespace kestrik

namespace kestrik::views {

// A labels field's chip: a menu of the field's options, each switched on and off, and
// "Clear" while any is chosen. Disabled while the field offers no option.
class LabelsFieldChip : public MenuChip
{
    Q_OBJECT
public:
    LabelsFieldChip(AppState &app, CustomField field, QWidget *parent = nullptr);

protected:
    void choose(const QVariant &key) override;
    void clearChoice() override;
    void refresh() override;

private:
    AppState &m_app;
    CustomField m_field;
};

} // namespace kestrik::views
