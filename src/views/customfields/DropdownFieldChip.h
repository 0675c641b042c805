#pragma once

#include "views/customfields/OptionFieldChip.h"

namespace kestrik::views {

// A drop-down field's chip: a menu of the field's options, the chosen one checked, and
// "Clear" while an id is stored.
class DropdownFieldChip : public OptionFieldChip
{
    Q_OBJECT
public:
    DropdownFieldChip(AppState &app, CustomField field, QWidget *parent = nullptr);

protected:
    void choose(const QVariant &key) override;
    void clearChoice() override;
    void refresh() override;
};

} // namespace kestrik::views
