#pragma once

#include "views/customfields/OptionFieldChip.h"

namespace kestrik::views {

// A labels field's chip: a menu of the field's options, each switched on and off, and
// "Clear" while any is chosen.
class LabelsFieldChip : public OptionFieldChip
{
    Q_OBJECT
public:
    LabelsFieldChip(AppState &app, CustomField field, QWidget *parent = nullptr);

protected:
    void choose(const QVariant &key) override;
    void clearChoice() override;
    void refresh() override;
};

} // namespace kestrik::views
