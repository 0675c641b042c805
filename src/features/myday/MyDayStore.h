#pragma once

#include "api/KSStatus.h"
#include "api/KSTaskSummary.h"
#include "api/KestrikClient.h"
#include "api/UpdateTaskRequest.h"
#include "features/myday/TaskQueryFilters.h"
#include "support/CancellationToken.h"
#include "support/PointInTime.h"
#include "support/WallClock.h"

#include <QCoroTask>
#include <QDateTime>
#include <QObject>
#include <QString>
#include <QTimer>

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace kestrik {

// The user's open tasks of one workspace, as the Tasks tab shows them, and the due count
// of the status item's badge.
//
// A refresh pages through the workspace's open tasks (at most ten pages of 100) and keeps
// them ordered: overdue, due today, later, then undated; within a bucket by due moment, then
// by name. Refreshes are neither queued nor cancelled by one another: each applies its own
// outcome when it ends, so the last to end decides the list. A refresh asking what one
// under way already asks (the same workspace and filters) sends nothing of its own: it
// ends with that one, whose outcome serves both. A failed refresh keeps the list it had
// and reports the failure's text in `error`.
//
// The user's own tasks are kept apart for the badge's count, which a new day changes by
// itself: while one of them waits for a later day, the store looks at the wall clock when
// the next day begins (at least once a minute, as its timer runs on the monotonic clock,
// which a suspend or a change of the time does not move) and tells when the count changed.
//
// Refreshes and task changes belong to the account that was active when they started:
// clearForAccountChange() empties the list and drops whatever an earlier refresh brings
// back afterwards, so another account's tasks never appear.
//
// The task actions change one task in the service and, once the service has confirmed,
// the loaded list; they never fail to their caller but give the failure's text. "Today"
// is read from the wall clock at every evaluation.
//
// Properties announce only real changes. Main thread only.
class MyDayStore : public QObject
{
    Q_OBJECT
public:
    using Tasks = std::vector<KSTaskSummary>;
    using StatusesByListID = std::map<QString, std::vector<KSStatus>>;

    Q_PROPERTY(Tasks tasks READ tasks WRITE setTasks NOTIFY tasksChanged)
    Q_PROPERTY(int dueCount READ dueCount NOTIFY tasksChanged)
    Q_PROPERTY(Tasks workspaceSearchResults READ workspaceSearchResults NOTIFY workspaceSearchResultsChanged)
    Q_PROPERTY(std::optional<QString> workspaceSearchQuery READ workspaceSearchQuery NOTIFY
                   workspaceSearchQueryChanged)
    Q_PROPERTY(bool isLoading READ isLoading NOTIFY isLoadingChanged)
    Q_PROPERTY(bool isSearchingWorkspace READ isSearchingWorkspace CONSTANT)
    Q_PROPERTY(QString loadingMessage READ loadingMessage NOTIFY loadingMessageChanged)
    Q_PROPERTY(std::optional<QString> error READ error NOTIFY errorChanged)
    Q_PROPERTY(std::optional<QDateTime> lastFetched READ lastFetched NOTIFY lastFetchedChanged)
    Q_PROPERTY(StatusesByListID statusesByListID READ statusesByListID NOTIFY statusesByListIDChanged)

    // The most pages one refresh asks for, and the size of a full page.
    static constexpr int maxPages = 10;
    static constexpr int fullPageSize = 100;

    // Counts "today" on `clock`; the system clock and time zone when it has none.
    explicit MyDayStore(std::shared_ptr<KestrikClient> client, WallClock clock = {}, QObject *parent = nullptr);

    [[nodiscard]] const std::shared_ptr<KestrikClient> &client() const { return m_client; }
    [[nodiscard]] const WallClock &clock() const { return m_clock; }

    // The loaded tasks, in My Day order.
    [[nodiscard]] const Tasks &tasks() const { return m_tasks; }
    void setTasks(const Tasks &value);
    // The tasks due by the end of today, overdue ones included, as last loaded (whatever
    // filters that refresh used); undated tasks never count.
    [[nodiscard]] int dueCount() const;
    // The signed-in user's own tasks due by the end of today, overdue ones included: what
    // the badge shows. Counted from the tasks the last refreshDueCount() or
    // refreshOwnTasks() loaded, whatever the Tasks tab loads meanwhile; a completed task
    // leaves them and a moved due date moves with them.
    [[nodiscard]] int ownDueCount() const;

    // The longest the store waits before it looks at the wall clock for a new day again.
    static constexpr std::chrono::milliseconds longestDayWait{60'000};
    // How long until the store looks at the clock for a new day; none while no task of the
    // user's waits for a later day.
    [[nodiscard]] std::optional<std::chrono::milliseconds> nextDayCheck() const;
    // Tells whether the count changed with the time (ownDueCountChanged()), then waits for
    // the next day. What the timer runs.
    void checkDay();

    // A workspace-wide search that nothing starts yet: a refresh and a cleared search field
    // reset it; the task actions keep it in step with `tasks`.
    [[nodiscard]] const Tasks &workspaceSearchResults() const { return m_workspaceSearchResults; }
    [[nodiscard]] const std::optional<QString> &workspaceSearchQuery() const { return m_workspaceSearchQuery; }
    [[nodiscard]] bool isSearchingWorkspace() const { return false; }
    void clearWorkspaceSearch();

    // True from the start of a refresh with a workspace until the first running one ends.
    [[nodiscard]] bool isLoading() const { return m_isLoading; }
    // "Loading tasks…", then "Loading tasks… (page 2)" and so on while later pages load.
    [[nodiscard]] const QString &loadingMessage() const { return m_loadingMessage; }
    // The text of the last failed refresh; cleared when a refresh starts.
    [[nodiscard]] const std::optional<QString> &error() const { return m_error; }
    // When the last refresh with a workspace ended, successfully or not.
    [[nodiscard]] const std::optional<QDateTime> &lastFetched() const { return m_lastFetched; }
    // Each list's statuses, in the service's order, as loaded by loadStatuses().
    [[nodiscard]] const StatusesByListID &statusesByListID() const { return m_statusesByListID; }

    // The workspace and filters of the refresh whose tasks are loaded. Refreshes with other
    // filters (the badge's, the Tasks tab's) share the list, so a view can tell when the
    // tasks shown were not fetched for its own choices. None until a refresh has loaded the
    // list, and again once it is emptied for want of a workspace or for an account change.
    struct LoadedQuery
    {
        QString teamID;
        TaskQueryFilters filters;

        bool operator==(const LoadedQuery &) const = default;
    };
    [[nodiscard]] const std::optional<LoadedQuery> &loadedQuery() const { return m_loadedQuery; }

    // Reloads `tasks` from the workspace's open tasks matching `filters`. Without a
    // workspace it empties the list and the search state and clears the error, with no
    // request. Never fails to its caller.
    QCoro::Task<void> refresh(std::optional<QString> teamID, TaskQueryFilters filters);
    // Loads the open tasks of `userID` alone, as refresh() does, and keeps them apart as the
    // ones ownDueCount() counts: the badge's count. The list takes them too, unless it holds
    // the tasks of another query (the Tasks tab showing other people's), which the count
    // leaves in place.
    QCoro::Task<void> refreshDueCount(std::optional<QString> teamID, std::int64_t userID);
    // Reloads `tasks` with the open tasks of `userID` alone and keeps them as the ones
    // ownDueCount() counts: the Tasks tab showing the user's own tasks, whose load is also
    // the badge's.
    QCoro::Task<void> refreshOwnTasks(std::optional<QString> teamID, std::int64_t userID);
    // The filters of the user's own tasks: `userID` as the only assignee, no list, no status.
    static TaskQueryFilters ownTasksFilters(std::int64_t userID);

    // The active account changed or signed out: empties `tasks` and the user's own tasks
    // and ends the loading state; refreshes still running belong to the old account and
    // change nothing when they end. The statuses of lists stay (list ids are the service's
    // own).
    void clearForAccountChange();

    // The loaded tasks that match a free-text query, in list order; all of them for a
    // blank query.
    [[nodiscard]] Tasks searchAssigned(const QString &query) const;

    // `tasks` in My Day order on `clock`: a stable sort by due bucket, then due moment
    // (undated last), then name in the user's collation, ignoring case.
    static Tasks sortTasks(Tasks tasks, const WallClock &clock);

    // --- Task actions ---

    // The list's statuses: the cached ones when the cache holds any, else fetched and
    // cached (also when empty). A failed fetch gives none and caches nothing.
    QCoro::Task<std::vector<KSStatus>> loadStatuses(QString listID);
    // The name of the list's done status: its first status of type "closed", else its last
    // status; none when the list has no statuses or they could not be loaded.
    QCoro::Task<std::optional<QString>> closedStatus(QString listID);

    // Sets the task to its list's done status and takes every task with its id out of
    // the lists (its subtasks stay). Gives the failure's text, or none.
    QCoro::Task<std::optional<QString>> complete(KSTaskSummary task);
    // Moves the task's due date, with a time of day, to `dueDate` (whole milliseconds,
    // truncated) and re-sorts the list with the service's answer.
    QCoro::Task<std::optional<QString>> snooze(KSTaskSummary task, PointInTime dueDate);
    // Sets the task's status to `status` as named by its list; the task stays listed
    // whatever the status, until the next refresh.
    QCoro::Task<std::optional<QString>> updateStatus(KSTaskSummary task, QString status);

    // The text shown when a task's done status cannot be found.
    static QString noDoneStatusText();

Q_SIGNALS:
    void tasksChanged();
    void workspaceSearchResultsChanged();
    void workspaceSearchQueryChanged();
    void isLoadingChanged();
    void loadingMessageChanged();
    void errorChanged();
    void lastFetchedChanged();
    void statusesByListIDChanged();
    // What ownDueCount() counts changed.
    void ownTasksChanged();
    // A day began, or the clock moved, and ownDueCount() gives another number.
    void ownDueCountChanged();
    // A refresh of the list ended without failing (one without a workspace included).
    void refreshSucceeded();
    // A fetch ended: the refreshes that asked for it too go on.
    void fetchEnded();

private:
    // What a fetch under way is for: the list (which it replaces whatever the list holds),
    // the user's own tasks (which ownDueCount() counts), or both, as the refreshes that
    // asked for it want.
    struct RunningFetch
    {
        std::uint64_t id;
        LoadedQuery query;
        bool forList;
        bool ownTasks;
    };

    // A refresh, for the list, for the user's own tasks, or both.
    QCoro::Task<void> load(std::optional<QString> teamID, TaskQueryFilters filters, bool forList, bool ownTasks);
    // Waits for the running fetch `id` to end.
    QCoro::Task<void> join(std::uint64_t id);
    // Every page of the workspace's matching tasks, in page order; none when the account
    // changed meanwhile. Fails as the client does.
    QCoro::Task<std::optional<Tasks>> fetchAllTasks(QString teamID, TaskQueryFilters filters,
                                                    QString progressPrefix);
    // Sends the update and puts the service's answer in the list; gives the failure's text.
    QCoro::Task<std::optional<QString>> updateAndReplace(QString taskID, UpdateTaskRequest request);
    // Puts the service's updated task in the place of the listed one with its id (never
    // adding one) and re-sorts.
    void replaceTask(const KSTaskSummary &updated);

    // Stores `value` and announces it through `changed` when it differs.
    template<class T>
    void assign(T &member, const T &value, void (MyDayStore::*changed)());
    void setWorkspaceSearchResults(const Tasks &value);
    void setWorkspaceSearchQuery(const std::optional<QString> &value);
    void setIsLoading(bool value);
    void setLoadingMessage(const QString &value);
    void setError(const std::optional<QString> &value);
    void setLastFetched(const std::optional<QDateTime> &value);
    void setOwnDueMoments(const std::map<QString, std::optional<double>> &value);
    // The user's own tasks changed: tells it and waits for the next day that changes their
    // count.
    void ownTasksUpdated();
    void armDayTimer();

    const std::shared_ptr<KestrikClient> m_client;
    const WallClock m_clock;
    Tasks m_tasks;
    Tasks m_workspaceSearchResults;
    std::optional<QString> m_workspaceSearchQuery;
    bool m_isLoading = false;
    QString m_loadingMessage;
    std::optional<QString> m_error;
    std::optional<QDateTime> m_lastFetched;
    StatusesByListID m_statusesByListID;
    std::optional<LoadedQuery> m_loadedQuery;
    // The due moment (if any) of each of the user's own tasks, by task id.
    std::map<QString, std::optional<double>> m_ownDueMoments;
    // ownDueCount() when the day timer was last armed.
    int m_countedOwnDue = 0;
    QTimer m_dayTimer;
    std::vector<RunningFetch> m_running;
    std::uint64_t m_lastFetchID = 0;
    // The folded search text of each task of m_tasks, made by the first search after the
    // list changed.
    mutable std::vector<QString> m_searchTexts;

    // Raised by clearForAccountChange(); a refresh that finds another generation when it
    // resumes stops and leaves the store alone.
    std::uint64_t m_accountGeneration = 0;
    CancellationToken m_accountToken;
};

} // namespace kestrik
