#pragma once

#include "features/myday/MyDayViewModel.h"

#include <QCoroTask>
#include <QPointer>
#include <QStringList>
#include <QWidget>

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
// is local and sends nothing. The tab's choices live as long as the view: the popover
// makes a new one each time the tab is chosen. A refresh made elsewhere with other
// filters (the badge's count) is followed by one of the tab's own, so that the tasks
// shown are always those of the chips. Main thread only.
class MyDayView : public QWidget
{
    Q_OBJECT
public:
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

    [[nodiscard]] QToolButton *refreshButton() const { return m_refreshButton; }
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

    QToolButton *m_refreshButton = nullptr;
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
