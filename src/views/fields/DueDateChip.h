#pragma once

#include "support/WallClock.h"
#include "views/fields/PopoverChip.h"

namespace kestrik {
class AppState;
} // namespace kestrik

namespace kestrik::views {

// Shows the draft's due date ("Tomorrow at 9:00 AM ⏰") and opens the popover that sets
// it, its time of day and the reminder.
class DueDateChip : public PopoverChip
{
    Q_OBJECT
public:
    DueDateChip(AppState &app, WallClock clock, QWidget *parent = nullptr);

protected:
    QWidget *makePopover() override;
    void showEvent(QShowEvent *event) override;

private:
    void refresh();

    AppState &m_app;
    WallClock m_clock;
};

} // namespace kestrik::views
