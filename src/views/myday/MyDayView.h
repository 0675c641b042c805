#pragma once

#include "features/myday/MyDayViewModel.h"

#include <QCoroTask>
#include <QDateTime>
#include <QPointer>
#include <QStringList>
#include <QTimer>
#include <QWidget>

#include <chrono>
#include <memory>
#include <optional>

class QLabel;
class QMenu;
class QPushButton;
class QToolButton;

namespace kestrik {
class AppState;
class ListContext;
}

namespace kestrik::views {

class CappedLabel;
class FilterChip;
class MyDayRowContext;
class MyDaySearchField;
class MyDayTaskList;

// The Tasks tab: the signed-in user's open tasks of the active workspace, in "Overdue",
// "Due today" and "Later" sections of parents and subtasks, narrowed by status, assignee
// and list and searched locally.
//
// From the top: the title "Tasks" with a refresh button, the search field, the three
// filter chips, a separator, the last failed row action's text (orange) and the content:
// a spinner while the first tasks load, the failure with "Try again", the search's
// results or why none match, the empty state, or the sections (at most 380 high,
// scrolling).
//
// A refresh runs when the tab comes on screen and whenever a choice the service sees
// changes (sign-in, workspace, the selected list under "current", a filter); the search
// is local and sends nothing. With "Me" and no other choice the tab's load is also the
// badge's count: one load serves both. The tab's choices live as long as the view: the
// popover makes a new one each time the tab is chosen. A refresh made elsewhere with other
// filters that fills the list (the badge's count, when the list was empty) is followed by
// one of the tab's own, so that the tasks shown are always those of the chips. A refresh
// that fails while tasks are shown keeps them and puts its text on the header's line until
// a refresh succeeds.
//
// What the rows say of their due dates follows the clock: their sections, due texts and
// past-due colour are worked out again when the tab comes on screen, after each refresh,
// and, while it is on screen, when a day begins or a loaded task falls due. Keys in the
// search only hide and show rows: the clock is set when the tasks change, and rows that
// stay are told anew only when the clock says their text changes. Main thread only.
class MyDayView : public QWidget
{
    Q_OBJECT
public:
    // The longest the tab waits before it looks at the wall clock again: the timer runs on
    // the monotonic clock, which a suspend or a change of the time does not move.
    static constexpr std::chrono::milliseconds longestClockSleep{60'000};

    explicit MyDayView(AppState &app, QWidget *parent = nullptr);
    ~MyDayView() override;

    // Clears the row error and reloads the store with the tab's filters, then redraws the
    // badge; with "Me" and nobody signed in, empties the store without a request.
    QCoro::Task<void> refresh();

    [[nodiscard]] const MyDayViewModel &model() const { return m_model; }
    [[nodiscard]] MyDayContent shownContent() const { return m_shownContent; }

    // The menus' choices.
    void chooseStatus(const std::optional<QString> &status);
    void chooseAssignee(const TaskAssigneeFilter &filter);
    void chooseList(TaskListFilter filter);
    // What a row reports when its action failed (an empty text included).
    void showRowError(const QString &text);

    // How long until the tab looks at the clock again; none while it is not on screen.
    [[nodiscard]] std::optional<std::chrono::milliseconds> nextClockCheck() const;
    // Redraws what the passing time changed (a new day, a task fallen due) once it has
    // come, then waits for the next such moment. What the timer runs.
    void checkClock();

    [[nodiscard]] QToolButton *refreshButton() const { return m_refreshButton; }
    // The failure of the last refresh, on the header's line while tasks are shown.
    [[nodiscard]] CappedLabel *refreshErrorLabel() const { return m_refreshError; }
    [[nodiscard]] MyDaySearchField *searchField() const { return m_search; }
    [[nodiscard]] FilterChip *statusChip() const { return m_statusChip; }
    [[nodiscard]] FilterChip *assigneeChip() const { return m_assigneeChip; }
    [[nodiscard]] FilterChip *listChip() const { return m_listChip; }
    [[nodiscard]] QLabel *rowErrorLabel() const { return m_rowError; }
    [[nodiscard]] MyDayTaskList *taskList() const { return m_list; }
    [[nodiscard]] QLabel *loadingLabel() const { return m_loadingLabel; }
    [[nodiscard]] QLabel *errorLabel() const { return m_errorLabel; }
    [[nodiscard]] QPushButton *tryAgainButton() const { return m_tryAgain; }
    [[nodiscard]] QLabel *emptyLabel() const { return m_emptyLabel; }
    [[nodiscard]] QLabel *noMatchLabel() const { return m_noMatchLabel; }
    [[nodiscard]] QLabel *noMatchHintLabel() const { return m_noMatchHint; }

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    void buildHeader();
    void buildFilters();
    void buildPages();
    void readEnvironment();
    void watchContext();
    void onSearchTextChanged(const QString &text);
    void onTasksChanged();
    void refreshAll();
    void refreshTexts();
    void refreshRowError();
    void refreshRefreshError();
    // Rows tell their due moments as the clock has them now; the timer waits for the next
    // change.
    void followClock();
    void armClock();
    void refreshContent();
    void refreshIfKeyChanged();
    void startRefresh();
    void fillStatusMenu(QMenu *menu);
    void fillAssigneeMenu(QMenu *menu);
    void fillListMenu(QMenu *menu);

    AppState &m_app;
    MyDayViewModel m_model;
    std::shared_ptr<MyDayRowContext> m_rowContext;
    // The key of the last refresh the tab started, and the keys of its refreshes still
    // running.
    std::optional<QString> m_lastKey;
    QStringList m_running;
    MyDayContent m_shownContent = MyDayContent::loading;
    QPointer<ListContext> m_watchedContext;
    QMetaObject::Connection m_contextStatuses;
    QMetaObject::Connection m_contextMembers;
    // The text of the last failed refresh, until one succeeds.
    std::optional<QString> m_refreshFailure;
    QTimer m_clockTimer;
    // When what the rows show next changes with the time.
    std::optional<QDateTime> m_nextClockChange;

    QToolButton *m_refreshButton = nullptr;
    CappedLabel *m_refreshError = nullptr;
    MyDaySearchField *m_search = nullptr;
    FilterChip *m_statusChip = nullptr;
    FilterChip *m_assigneeChip = nullptr;
    FilterChip *m_listChip = nullptr;
    QLabel *m_rowError = nullptr;
    QWidget *m_loadingPage = nullptr;
    QLabel *m_loadingLabel = nullptr;
    QWidget *m_errorPage = nullptr;
    QLabel *m_errorLabel = nullptr;
    QPushButton *m_tryAgain = nullptr;
    QWidget *m_emptyPage = nullptr;
    QLabel *m_emptyLabel = nullptr;
    QWidget *m_noMatchPage = nullptr;
    QLabel *m_noMatchLabel = nullptr;
    QLabel *m_noMatchHint = nullptr;
    MyDayTaskList *m_list = nullptr;
};

} // namespace kestrik::views
