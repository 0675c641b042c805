#pragma once

#include "api/CustomField.h"
#include "support/WallClock.h"
#include "views/fields/PopoverChip.h"

namespace kestrik {
class AppState;
} // namespace kestrik

namespace kestrik::views {

// A date field's chip: shows the stored day ("Launch: Jan 5, 2025") and opens a popover
// with a date field and "Clear".
class DateFieldChip : public PopoverChip
{
    Q_OBJECT
public:
    DateFieldChip(AppState &app, CustomField field, WallClock clock, QWidget *parent = nullptr);

protected:
    QWidget *makePopover() override;
    void changeEvent(QEvent *event) override;

private:
    void refresh();

    AppState &m_app;
    CustomField m_field;
    WallClock m_clock;
};

} // namespace kestrik::views
