#pragma once

#include "api/CustomField.h"
#include "support/WallClock.h"

#include <QDateTime>
#include <QWidget>

class QDateEdit;
class QPushButton;

namespace kestrik {
class AppState;
} // namespace kestrik

namespace kestrik::views {

class CappedLabel;

// A date field's popover: the field's name, wrapped as long as it is, above a date field,
// and "Clear". Every change of the day is stored at once; with nothing stored the field
// shows today and stores nothing until it is changed. Neither control closes the popover.
class DateFieldPopover : public QWidget
{
    Q_OBJECT
public:
    DateFieldPopover(AppState &app, CustomField field, WallClock clock, QWidget *parent = nullptr);

    [[nodiscard]] CappedLabel *heading() const { return m_heading; }
    [[nodiscard]] QDateEdit *dateField() const { return m_date; }
    [[nodiscard]] QPushButton *clearButton() const { return m_clear; }

private:
    void refresh();
    void picked(QDate day);
    // The stored moment, or the moment the popover opened while there is none.
    [[nodiscard]] QDateTime shownMoment() const;

    AppState &m_app;
    CustomField m_field;
    WallClock m_clock;
    QDateTime m_openedAt;
    CappedLabel *m_heading;
    QDateEdit *m_date;
    QPushButton *m_clear;
};

} // namespace kestrik::views
