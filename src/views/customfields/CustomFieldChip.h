#pragma once

#include "api/CustomField.h"
#include "support/WallClock.h"

class QWidget;

namespace kestrik {
class AppState;
} // namespace kestrik

namespace kestrik::views {

// The chip of one custom field of the selected list, as the field row and its overflow
// popover show it. The field's type picks the editor (a drop-down or labels menu, a check
// box, a date or a text popover); each writes the central state's draft through
// AppState::setCustomValue and shows whatever the draft holds for the field. `clock` gives
// the date chip its time zone and today.
QWidget *makeCustomFieldChip(AppState &app, const CustomField &field, const WallClock &clock, QWidget *parent);

} // namespace kestrik::views
