/*
 * Turns the tab's choices and the environment into request filters, a refresh key, passing tasks,
 * menu entries and texts. The choices act twice: requestFilters() narrows what is fetched, and
 * matchesFilters() judges the loaded tasks again. groups(), availableStatuses() and
 * availableAssignees() don't filter by themselves, so callers hand them the outcome of
 * filteredTasks(). content() is static and picks the view purely from flags its caller has worked
 * out. The methods here only read the members, so a changed choice takes effect at the next call.
 */
#include "features/myday/MyDayViewModel.h"

#include "api/UserDisplayName.h"
#include "features/myday/DueBucket.h"
#include "support/TextTrimming.h"
#include "support/WordCapitalization.h"

#include <QCollator>
#include <QSet>
#include <QStringList>

#include <algorithm>

namespace kestrik {

namespace {
// Shared by both menus so that they sort alike; a default-constructed QCollator follows the
// default locale.
QCollator caseInsensitiveCollator()
{
    QCollator collator;
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    return collator;
}
} // namespace

std::optional<std::vector<QString>> MyDayViewModel::activeListIDs() const
{
    // matchesFilters() tests the same two conditions. Keep them in step, or the fetch and the
    // local check would disagree about which list counts. With `current` chosen but no list
    // selected, there is no list condition.
    if (listFilter == TaskListFilter::current && environment.currentList) {
        return std::vector<QString>{environment.currentList->id};
    }
    return std::nullopt;
}

std::optional<std::vector<std::int64_t>> MyDayViewModel::serverAssigneeIDs() const
{
    return assigneeFilter.serverAssigneeIDs(environment.signedInUserID);
}

TaskQueryFilters MyDayViewModel::requestFilters() const
{
    std::optional<std::vector<QString>> statuses;
    if (selectedStatus) {
        statuses = std::vector<QString>{*selectedStatus};
    }
    return TaskQueryFilters(serverAssigneeIDs(), activeListIDs(), std::move(statuses));
}

QString MyDayViewModel::refreshKey() const
{
    const std::optional<std::vector<QString>> lists = activeListIDs();
    // The choices appear beside the request filters because different choices can send the same
    // request: `anyone` and `unassigned` both send no assignee, and `current` without a list sends
    // the same as `all`. User 42 in workspace 9001 with list "a", status "open" and `mine` gives
    // "42|9001|a|open|mine|current|42|a|open".
    return QStringList{
        QString::number(environment.signedInUserID.value_or(0)),
        environment.workspaceID.value_or(QString()),
        lists ? QStringList(lists->begin(), lists->end()).join(QLatin1Char(',')) : QStringLiteral("-"),
        selectedStatus.value_or(QString()),
        assigneeFilter.keyToken(),
        rawValue(listFilter),
        requestFilters().requestKey(),
    }
        .join(QLatin1Char('|'));
}

bool MyDayViewModel::refreshEmptiesWithoutRequest() const
{
    // In this state serverAssigneeIDs() is nullopt, which a fetch would take as no assignee
    // filter, while admits() would then turn down each loaded task.
    return assigneeFilter.kind() == TaskAssigneeFilter::Kind::mine && !environment.signedInUserID;
}

bool MyDayViewModel::matchesFilters(const KSTaskSummary &task) const
{
    // A task without a status fails as soon as a status is chosen.
    if (selectedStatus && (!task.status || task.status->status != *selectedStatus)) {
        return false;
    }
    // A task that names no list can't be shown to belong to the selected one, so it fails too.
    if (listFilter == TaskListFilter::current && environment.currentList
        && (!task.list || task.list->id != environment.currentList->id)) {
        return false;
    }
    return assigneeFilter.admits(task, environment.signedInUserID);
}

std::vector<KSTaskSummary> MyDayViewModel::filteredTasks(const std::vector<KSTaskSummary> &tasks) const
{
    std::vector<KSTaskSummary> passing;
    passing.reserve(tasks.size());
    // Keeps the input order, which groups() and the search results carry on.
    std::copy_if(tasks.begin(), tasks.end(), std::back_inserter(passing),
                 [this](const KSTaskSummary &task) { return matchesFilters(task); });
    return passing;
}

TodayTaskGroups MyDayViewModel::groups(const std::vector<KSTaskSummary> &filtered, const WallClock &clock)
{
    TodayTaskGroups groups;
    // The bounds are taken once before the loop, so all tasks are measured against the same day
    // even if midnight passes meanwhile.
    const TodayBounds today = TodayBounds::of(clock);
    for (const KSTaskSummary &task : filtered) {
        switch (today.bucketOf(taskDueMoment(task))) {
        case DueBucket::overdue: groups.overdue.push_back(task); break;
        case DueBucket::today: groups.today.push_back(task); break;
        // Both kinds are appended in input order; undated tasks follow the dated ones only when
        // the input has them that way round.
        case DueBucket::later:
        case DueBucket::undated: groups.later.push_back(task); break;
        }
    }
    return groups;
}

QString MyDayViewModel::trimmedSearchText() const
{
    return trimWhitespacesAndNewlines(searchText);
}

bool MyDayViewModel::isSearching() const
{
    return !trimmedSearchText().isEmpty();
}

std::vector<KSTaskSummary>
MyDayViewModel::filteredSearchResults(const std::vector<KSTaskSummary> &localSearchResults) const
{
    return filteredTasks(localSearchResults);
}

std::vector<QString> MyDayViewModel::availableStatuses(const std::vector<KSTaskSummary> &filtered) const
{
    std::vector<QString> names;
    QSet<QString> seen;
    // Duplicates are compared case-sensitively, as matchesFilters() compares statuses: "Open" and
    // "open" stay two entries, since each selects different tasks.
    const auto take = [&](const QString &name) {
        if (!seen.contains(name)) {
            seen.insert(name);
            names.push_back(name);
        }
    };
    if (listFilter == TaskListFilter::current && environment.currentList
        && !environment.currentList->statuses.empty()) {
        for (const KSStatus &status : environment.currentList->statuses) {
            take(status.status);
        }
    } else {
        // Also reached when the selected list has no statuses, so the menu can still offer those
        // found on the tasks.
        for (const KSTaskSummary &task : filtered) {
            if (task.status) {
                take(task.status->status);
            }
        }
    }
    const QCollator collator = caseInsensitiveCollator();
    // The collator treats "Open" and "open" as equal; the stable sort leaves such names in the
    // order they were found.
    std::stable_sort(names.begin(), names.end(),
                     [&](const QString &a, const QString &b) { return collator.compare(a, b) < 0; });
    return names;
}

std::vector<AssigneeChoice> MyDayViewModel::availableAssignees(const std::vector<KSTaskSummary> &filtered) const
{
    std::vector<AssigneeChoice> choices;
    QSet<std::int64_t> taken;
    const auto take = [&](std::int64_t id, const QString &name) {
        if (!taken.contains(id)) {
            taken.insert(id);
            choices.push_back({id, name});
        }
    };
    // Members are taken before task assignees, so for an id found in both, the member's display
    // name is the one kept.
    if (environment.currentList) {
        for (const Member &member : environment.currentList->members) {
            take(member.id, member.displayName());
        }
    }
    for (const KSTaskSummary &task : filtered) {
        // value_or() returns a vector by value, and the range-for keeps it alive for the whole
        // loop; a task without assignees gives no rounds.
        for (const KSUser &user : task.assignees.value_or(std::vector<KSUser>{})) {
            take(user.id, userDisplayName(user.username, user.email, user.id));
        }
    }
    const QCollator collator = caseInsensitiveCollator();
    // Only ids are unique here: two people with the same name both stay, in the order they were
    // taken.
    std::stable_sort(choices.begin(), choices.end(), [&](const AssigneeChoice &a, const AssigneeChoice &b) {
        return collator.compare(a.name, b.name) < 0;
    });
    return choices;
}

MyDayContent MyDayViewModel::content(bool storeIsLoading, bool storeHasError, bool storeHasTasks, bool searching,
                                     bool hasSearchResults, bool hasFilteredTasks)
{
    // The order of these tests is the precedence. Loading and error count only while the store
    // holds no task, so a refresh that runs or fails leaves loaded tasks on view. With both flags
    // set and no task, loading wins.
    if (storeIsLoading && !storeHasTasks) {
        return MyDayContent::loading;
    }
    if (storeHasError && !storeHasTasks) {
        return MyDayContent::error;
    }
    // Searching comes before the test for filtered tasks: an idle, empty store without an error
    // shows noMatch during a search and empty otherwise.
    if (searching) {
        return hasSearchResults ? MyDayContent::searchResults : MyDayContent::noMatch;
    }
    return hasFilteredTasks ? MyDayContent::grouped : MyDayContent::empty;
}

QString MyDayViewModel::searchPlaceholder() const
{
    if (listFilter == TaskListFilter::current && environment.currentList) {
        return QStringLiteral("Search in ") + environment.currentList->name + QStringLiteral("…");
    }
    return QStringLiteral("Search tasks…");
}

QString MyDayViewModel::statusChipTitle() const
{
    // Capitalized for display only; selectedStatus keeps its exact spelling, which matching and
    // requests depend on.
    return selectedStatus ? capitalizedWords(*selectedStatus) : QStringLiteral("Status");
}

QString MyDayViewModel::assigneeChipTitle() const
{
    switch (assigneeFilter.kind()) {
    case TaskAssigneeFilter::Kind::person: return assigneeFilter.personName();
    case TaskAssigneeFilter::Kind::mine: return QStringLiteral("Me");
    case TaskAssigneeFilter::Kind::anyone: return QStringLiteral("Anyone");
    case TaskAssigneeFilter::Kind::unassigned: return QStringLiteral("Unassigned");
    }
    // Reached only if the kind is none of the four enumerators; the switch has no default.
    return {};
}

QString MyDayViewModel::listChipTitle() const
{
    if (listFilter == TaskListFilter::all) {
        return QStringLiteral("All lists");
    }
    // The fallback text names the choice while no list is selected, when the choice restricts
    // nothing.
    return environment.currentList ? environment.currentList->name : QStringLiteral("Current list");
}

QString MyDayViewModel::emptyStateTitle() const
{
    switch (assigneeFilter.kind()) {
    case TaskAssigneeFilter::Kind::person:
        return QStringLiteral("No open tasks assigned to ") + assigneeFilter.personName() + QLatin1Char('.');
    case TaskAssigneeFilter::Kind::mine: return QStringLiteral("No open tasks assigned to you.");
    case TaskAssigneeFilter::Kind::anyone: return QStringLiteral("No open tasks match the current filters.");
    case TaskAssigneeFilter::Kind::unassigned: return QStringLiteral("No unassigned tasks match the current filters.");
    }
    return {};
}

QString MyDayViewModel::noMatchTitle() const
{
    // Quotes the trimmed text, the same form isSearching() tests.
    return QStringLiteral("No tasks match “") + trimmedSearchText() + QStringLiteral("”");
}

QString MyDayViewModel::noMatchHint()
{
    return QStringLiteral("Search checks task name, task ID, list, assignee, and status.");
}

QString MyDayViewModel::overdueTitle()
{
    return QStringLiteral("Overdue");
}

QString MyDayViewModel::dueTodayTitle()
{
    return QStringLiteral("Due today");
}

QString MyDayViewModel::laterTitle()
{
    return QStringLiteral("Later");
}

} // namespace kestrik
