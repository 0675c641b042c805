#pragma once

#include "api/KSStatus.h"
#include "api/KSTaskSummary.h"
#include "api/Member.h"
#include "features/myday/TaskAssigneeFilter.h"
#include "features/myday/TaskListFilter.h"
#include "features/myday/TaskQueryFilters.h"
#include "support/WallClock.h"

#include <QString>

#include <cstdint>
#include <optional>
#include <vector>

namespace kestrik {

// What the Tasks tab reads of the application state: who is signed in, the workspace it
// works in, and the list selected in the composer with its statuses and members.
struct MyDayEnvironment
{
    struct CurrentList
    {
        QString id;
        QString name;
        std::vector<KSStatus> statuses;
        std::vector<Member> members;

        bool operator==(const CurrentList &) const = default;
    };

    std::optional<std::int64_t> signedInUserID;
    std::optional<QString> workspaceID;
    std::optional<CurrentList> currentList;

    bool operator==(const MyDayEnvironment &) const = default;
};

// The loaded tasks by due date: before today, today, and after today or undated (dated
// ones first, as the store orders them).
struct TodayTaskGroups
{
    std::vector<KSTaskSummary> overdue;
    std::vector<KSTaskSummary> today;
    std::vector<KSTaskSummary> later;
};

// A person offered in the assignee menu.
struct AssigneeChoice
{
    std::int64_t id = 0;
    QString name;

    bool operator==(const AssigneeChoice &) const = default;
};

// What the content area of the tab shows, in order of precedence.
enum class MyDayContent {
    loading,       // the store loads and holds no task
    error,         // the last refresh failed and the store holds no task
    searchResults, // a search with results that pass the filters
    noMatch,       // a search without such results
    empty,         // no loaded task passes the filters
    grouped,       // the tasks in their due-date sections
};

// The Tasks tab without its widgets: the choices a person made (search text, status,
// assignee, list) and everything derived from them and from the state: the filters sent
// with a refresh, the key whose change starts one, the tasks that pass, their sections,
// the menus' choices and the tab's texts. Nothing is cached: each value is worked out
// from the arguments when asked for.
class MyDayViewModel
{
public:
    QString searchText;
    std::optional<QString> selectedStatus;
    TaskAssigneeFilter assigneeFilter = TaskAssigneeFilter::mine();
    TaskListFilter listFilter = TaskListFilter::all;
    // The last failure text of a row action; shown until the next refresh or a blank search.
    std::optional<QString> rowError;
    MyDayEnvironment environment;

    // --- Server side ---

    // The selected list's id while the list choice is `current` and a list is selected.
    [[nodiscard]] std::optional<std::vector<QString>> activeListIDs() const;
    [[nodiscard]] std::optional<std::vector<std::int64_t>> serverAssigneeIDs() const;
    [[nodiscard]] TaskQueryFilters requestFilters() const;
    // Names everything a refresh depends on: the signed-in user (0 for nobody), the
    // workspace, the list ids, the status, the assignee and list choices and the request
    // filters, joined by "|" ("42|9001|-||mine|all|42|-|-").
    [[nodiscard]] QString refreshKey() const;
    // A refresh empties the list without asking the service: "mine" with nobody signed in.
    [[nodiscard]] bool refreshEmptiesWithoutRequest() const;

    // --- Local ---

    // The chosen status (exactly, case-sensitively), the assignee choice, and, while the
    // list choice is `current` with a list selected, that list: a refresh made with other
    // filters (the badge's, the tab switch's) may have loaded other lists' tasks.
    [[nodiscard]] bool matchesFilters(const KSTaskSummary &task) const;
    [[nodiscard]] std::vector<KSTaskSummary> filteredTasks(const std::vector<KSTaskSummary> &tasks) const;
    // Splits tasks at today's bounds on `clock`; undated tasks go last into `later`.
    [[nodiscard]] static TodayTaskGroups groups(const std::vector<KSTaskSummary> &filtered, const WallClock &clock);

    [[nodiscard]] QString trimmedSearchText() const;
    // A search text of white space only is no search.
    [[nodiscard]] bool isSearching() const;
    // The store's matches of the search that pass the filters, in their order.
    [[nodiscard]] std::vector<KSTaskSummary>
    filteredSearchResults(const std::vector<KSTaskSummary> &localSearchResults) const;

    // The status menu's names: the selected list's statuses while the list choice is
    // `current` and the list has statuses, else those of the filtered tasks; each once,
    // sorted by the user's collation ignoring case.
    [[nodiscard]] std::vector<QString> availableStatuses(const std::vector<KSTaskSummary> &filtered) const;
    // The assignee menu's people: the selected list's members (whatever the list choice),
    // then the filtered tasks' assignees; each id once, under the name first seen, sorted
    // by name (stable).
    [[nodiscard]] std::vector<AssigneeChoice> availableAssignees(const std::vector<KSTaskSummary> &filtered) const;

    [[nodiscard]] static MyDayContent content(bool storeIsLoading, bool storeHasError, bool storeHasTasks,
                                              bool searching, bool hasSearchResults, bool hasFilteredTasks);

    // --- Texts ---

    [[nodiscard]] QString searchPlaceholder() const;
    [[nodiscard]] QString statusChipTitle() const;
    [[nodiscard]] QString assigneeChipTitle() const;
    [[nodiscard]] QString listChipTitle() const;
    [[nodiscard]] QString emptyStateTitle() const;
    [[nodiscard]] QString noMatchTitle() const;
    static QString noMatchHint();

    // Section titles, in their order.
    static QString overdueTitle();
    static QString dueTodayTitle();
    static QString laterTitle();
};

} // namespace kestrik
