#pragma once

#include "features/capture/ListContext.h"
#include "features/capture/fieldrows/ComposerFieldItem.h"
#include "support/WallClock.h"

#include <QPointer>

class QWidget;

namespace kestrik {
class AppState;
} // namespace kestrik

namespace kestrik::views {

// What the chips are made from: the central state (the draft and the settings), the
// selected list's context and the clock of the due date.
struct FieldChipEnvironment
{
    AppState *app = nullptr;
    // Replaced with each list selection; chips of a context that is gone are not made.
    QPointer<ListContext> context;
    WallClock clock;
};

// The chip of one item of the field row, made in the same way in the row and in the
// overflow popover. Null when the item needs the list's context and it is gone.
QWidget *makeFieldChip(const FieldChipEnvironment &environment, const ComposerFieldItem &item, QWidget *parent);

} // namespace kestrik::views
