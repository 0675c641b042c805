#pragma once

#include "api/CustomField.h"
#include "features/capture/fieldrows/ChipFace.h"
#include "features/capture/fieldrows/ChipMenuItem.h"
#include "views/fields/MenuChip.h"

#include <vector>

namespace kestrik {
class AppState;
} // namespace kestrik

namespace kestrik::views {

// What the drop-down and labels chips share: the field whose options their menu lists,
// "Clear" while the field holds a value, a menu that cannot open while the field offers no
// option, and a redraw whenever the draft's custom values change.
class OptionFieldChip : public MenuChip
{
    Q_OBJECT
protected:
    OptionFieldChip(AppState &app, CustomField field, QWidget *parent);

    // Shows the field's value: the face, what assistive technology reads and the menu.
    void showValue(const ChipFace &face, const QString &accessibilityValue,
                   const std::vector<ChipMenuItem<QString>> &items, bool offersClear);

    AppState &m_app;
    const CustomField m_field;
};

} // namespace kestrik::views
