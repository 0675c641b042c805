#pragma once

#include "features/capture/fieldrows/ComposerFieldItem.h"
#include "views/fields/FieldChipFactory.h"
#include "views/fields/PopoverChip.h"

#include <vector>

namespace kestrik::views {

// "More +N": the chips that do not fit in the row. Its popover shows them, made in the
// same way as in the row, in a scrolling flow 280 points wide and at most 220 high.
class MoreFieldsChip : public PopoverChip
{
    Q_OBJECT
public:
    MoreFieldsChip(FieldChipEnvironment environment, std::vector<ComposerFieldItem> items, QWidget *parent = nullptr);

    [[nodiscard]] const std::vector<ComposerFieldItem> &items() const { return m_items; }

protected:
    QWidget *makePopover() override;

private:
    FieldChipEnvironment m_environment;
    std::vector<ComposerFieldItem> m_items;
};

} // namespace kestrik::views
