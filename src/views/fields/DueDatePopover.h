#pragma once

#include "support/WallClock.h"

#include <QDateTime>
#include <QWidget>

class QCheckBox;
class QComboBox;
class QDateTimeEdit;
class QPushButton;

namespace kestrik {
class NotificationScheduler;
class TaskDraft;
} // namespace kestrik

namespace kestrik::views {

// Sets the draft's due date: two quick choices, a date (and time) field, whether the time
// counts, a reminder with its lead time, and "Clear". Every control writes the draft at
// once; none of them closes the popover. A reminder is offered only while the desktop's
// notification service answers: without one it could never show.
//
// The field shows the wall-clock time in the clock's zone and reads an edit back on that
// wall clock, so a time that a daylight-saving change skips becomes the first time after
// it and a repeated one its first occurrence.
class DueDatePopover : public QWidget
{
    Q_OBJECT
public:
    DueDatePopover(TaskDraft &draft, NotificationScheduler &notifications, WallClock clock,
                   QWidget *parent = nullptr);

    [[nodiscard]] QPushButton *todayButton() const { return m_today; }
    [[nodiscard]] QPushButton *tomorrowButton() const { return m_tomorrow; }
    [[nodiscard]] QDateTimeEdit *dueField() const { return m_due; }
    [[nodiscard]] QCheckBox *includeTimeBox() const { return m_includeTime; }
    [[nodiscard]] QCheckBox *remindBox() const { return m_remind; }
    // Shown only while the reminder is on.
    [[nodiscard]] QComboBox *leadPicker() const { return m_lead; }
    [[nodiscard]] QPushButton *clearButton() const { return m_clear; }

private:
    void refresh();
    void dueEdited(const QDateTime &wallTime);
    // The moment the field stands for: the due date, or today at 17:00 while there is none.
    [[nodiscard]] QDateTime shownMoment() const;
    [[nodiscard]] QDateTime wallTimeOf(const QDateTime &moment) const;

    TaskDraft &m_draft;
    NotificationScheduler &m_notifications;
    WallClock m_clock;
    // Worked out once, when the popover opens.
    QDateTime m_todayAtFive;
    QDateTime m_tomorrowAtNine;

    QPushButton *m_today;
    QPushButton *m_tomorrow;
    QDateTimeEdit *m_due;
    QCheckBox *m_includeTime;
    QCheckBox *m_remind;
    QWidget *m_notifyRow;
    QComboBox *m_lead;
    QPushButton *m_clear;
};

} // namespace kestrik::views
