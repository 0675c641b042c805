/*
 * Loads a workspace's tasks page by page, keeps them sorted, and counts the user's own due tasks
 * separately from the list. The refresh calls go through load(), which either joins an equal fetch
 * in m_running or runs fetchAllTasks() and then applies its outcome to the list, the own due
 * moments or both. Task changes go to the service first and then into the same members through the
 * setters, which stay silent when nothing differs. An account generation, compared after a fetch
 * resumes, keeps a late result out of the store. Changes to the own due moments re-arm a timer
 * that recounts them as days pass.
 */
#include "features/myday/MyDayStore.h"

#include "api/KestrikEndpoints.h"
#include "features/myday/DueBucket.h"
#include "features/myday/TaskSearch.h"
#include "support/ErrorText.h"

#include <QCollator>
#include <QCoroSignal>
#include <QPointer>
#include <QSet>

#include <algorithm>
#include <limits>

namespace kestrik {

namespace {

const QString loadingTasks = QStringLiteral("Loading tasks");
const QString ellipsis = QStringLiteral("…");

// Compares ids alone, so a listed copy whose name, status or due date has since changed still
// counts as the same task.
bool sameID(const KSTaskSummary &a, const KSTaskSummary &b)
{
    return a.id == b.id;
}

} // namespace

// A clock without a `now` function is replaced here, which is why the other methods can call
// m_clock.now() without checking it.
MyDayStore::MyDayStore(std::shared_ptr<KestrikClient> client, WallClock clock, QObject *parent)
    : QObject(parent)
    , m_client(std::move(client))
    , m_clock(clock.now ? std::move(clock) : WallClock::system())
    , m_loadingMessage(loadingTasks + ellipsis)
{
    // Fires once per arming; checkDay() arms it again through armDayTimer() for as long as a task
    // waits for a later day.
    m_dayTimer.setSingleShot(true);
    m_dayTimer.setTimerType(Qt::PreciseTimer);
    connect(&m_dayTimer, &QTimer::timeout, this, &MyDayStore::checkDay);
}

QString MyDayStore::noDoneStatusText()
{
    return QStringLiteral("Couldn't resolve a done status for this list.");
}

// --- Properties ------------------------------------------------------------------------

template<class T>
void MyDayStore::assign(T &member, const T &value, void (MyDayStore::*changed)())
{
    // The member is assigned before the signal goes out, so a slot that reads the property sees
    // the new value.
    if (value != member) {
        member = value;
        Q_EMIT(this->*changed)();
    }
}

void MyDayStore::setTasks(const Tasks &value)
{
    if (value == m_tasks) {
        return;
    }
    m_tasks = value;
    // Must be emptied before the signal: searchAssigned() detects stale texts only by their
    // number. If one of three tasks were renamed, both sizes would still be 3 and a search would
    // match the old name.
    m_searchTexts.clear();
    Q_EMIT tasksChanged();
}

void MyDayStore::setWorkspaceSearchResults(const Tasks &value)
{
    assign(m_workspaceSearchResults, value, &MyDayStore::workspaceSearchResultsChanged);
}

void MyDayStore::setWorkspaceSearchQuery(const std::optional<QString> &value)
{
    assign(m_workspaceSearchQuery, value, &MyDayStore::workspaceSearchQueryChanged);
}

void MyDayStore::setIsLoading(bool value)
{
    assign(m_isLoading, value, &MyDayStore::isLoadingChanged);
}

void MyDayStore::setLoadingMessage(const QString &value)
{
    assign(m_loadingMessage, value, &MyDayStore::loadingMessageChanged);
}

void MyDayStore::setError(const std::optional<QString> &value)
{
    assign(m_error, value, &MyDayStore::errorChanged);
}

void MyDayStore::setLastFetched(const std::optional<QDateTime> &value)
{
    assign(m_lastFetched, value, &MyDayStore::lastFetchedChanged);
}

// Does not use assign(), because a change here must also re-arm the day timer and not only emit a
// signal.
void MyDayStore::setOwnDueMoments(const std::map<QString, std::optional<double>> &value)
{
    if (value != m_ownDueMoments) {
        m_ownDueMoments = value;
        ownTasksUpdated();
    }
}

void MyDayStore::ownTasksUpdated()
{
    Q_EMIT ownTasksChanged();
    armDayTimer();
}

void MyDayStore::clearWorkspaceSearch()
{
    setWorkspaceSearchResults({});
    setWorkspaceSearchQuery(std::nullopt);
}

int MyDayStore::dueCount() const
{
    // One reading of the clock serves the whole count, so midnight passing during it cannot
    // measure tasks against two different days.
    const TodayBounds today = TodayBounds::of(m_clock);
    return static_cast<int>(std::count_if(m_tasks.begin(), m_tasks.end(), [&](const KSTaskSummary &task) {
        return today.isDue(taskDueMoment(task));
    }));
}

int MyDayStore::ownDueCount() const
{
    const TodayBounds today = TodayBounds::of(m_clock);
    return static_cast<int>(std::count_if(m_ownDueMoments.begin(), m_ownDueMoments.end(),
                                          [&](const auto &entry) { return today.isDue(entry.second); }));
}

// --- The day ---------------------------------------------------------------------------

void MyDayStore::armDayTimer()
{
    m_dayTimer.stop();
    // Takes a new baseline at each arming. A change of the tasks is therefore already included
    // when the timer fires, and checkDay() reports only what the passing of time changed.
    m_countedOwnDue = ownDueCount();
    const TodayBounds today = TodayBounds::of(m_clock);
    // Overdue tasks and today's stay counted until a refresh; only a later day's tasks
    // change the count, on the first moment of their day.
    const bool laterDay = std::any_of(m_ownDueMoments.begin(), m_ownDueMoments.end(), [&](const auto &entry) {
        // Undated tasks are left out, since no new day can make them due. With only undated,
        // overdue and today's tasks the timer stays stopped.
        return entry.second && !today.isDue(entry.second);
    });
    if (!laterDay) {
        return;
    }
    // A wait that ends a little before the day begins on the wall clock is followed by one
    // of a millisecond.
    const qint64 wait = std::clamp<qint64>(m_clock.now().msecsTo(today.tomorrow), 1, longestDayWait.count());
    m_dayTimer.start(std::chrono::milliseconds(wait));
}

void MyDayStore::checkDay()
{
    // Saved first because armDayTimer() overwrites m_countedOwnDue with the new count.
    const int before = m_countedOwnDue;
    armDayTimer();
    if (m_countedOwnDue != before) {
        Q_EMIT ownDueCountChanged();
    }
}

std::optional<std::chrono::milliseconds> MyDayStore::nextDayCheck() const
{
    if (!m_dayTimer.isActive()) {
        return std::nullopt;
    }
    return m_dayTimer.remainingTimeAsDuration();
}

// --- Loading ---------------------------------------------------------------------------

void MyDayStore::clearForAccountChange()
{
    // Raised before the cancellation, so a fetch that resumes at any later point already finds
    // itself outdated.
    ++m_accountGeneration;
    m_accountToken.cancel();
    // Fetches started from now on need a token that is not cancelled; those under way hold the
    // copy they took at their start.
    m_accountToken = CancellationToken();
    // Reset before setTasks() announces the empty list, so a slot of tasksChanged() does not find
    // the old query beside it.
    m_loadedQuery.reset();
    setTasks({});
    setOwnDueMoments({});
    setIsLoading(false);
    // The fetches under way belong to the old account: the refreshes waiting on them end.
    m_running.clear();
    // Comes after the clear because join() looks for its fetch again at each signal and would keep
    // waiting if it still found it.
    Q_EMIT fetchEnded();
}

// Both own-task refreshes build their filters here, so for one workspace and user their queries
// compare equal and load() can let them share a fetch.
TaskQueryFilters MyDayStore::ownTasksFilters(std::int64_t userID)
{
    return TaskQueryFilters(std::vector<std::int64_t>{userID}, std::nullopt, std::nullopt);
}

QCoro::Task<void> MyDayStore::refresh(std::optional<QString> teamID, TaskQueryFilters filters)
{
    return load(std::move(teamID), std::move(filters), true, false);
}

QCoro::Task<void> MyDayStore::refreshDueCount(std::optional<QString> teamID, std::int64_t userID)
{
    return load(std::move(teamID), ownTasksFilters(userID), false, true);
}

QCoro::Task<void> MyDayStore::refreshOwnTasks(std::optional<QString> teamID, std::int64_t userID)
{
    return load(std::move(teamID), ownTasksFilters(userID), true, true);
}

// `forList` and `ownTasks` say where the result goes; they are not part of the query. That is why
// a badge refresh and a list refresh with equal filters can be served by one request.
QCoro::Task<void> MyDayStore::load(std::optional<QString> teamID, TaskQueryFilters filters, bool forList,
                                   bool ownTasks)
{
    if (!teamID) {
        m_loadedQuery.reset();
        if (ownTasks) {
            setOwnDueMoments({});
        }
        setTasks({});
        clearWorkspaceSearch();
        setError(std::nullopt);
        setLoadingMessage(loadingTasks + ellipsis);
        Q_EMIT refreshSucceeded();
        co_return;
    }

    LoadedQuery query{*teamID, filters};
    setIsLoading(true);
    setError(std::nullopt);
    if (const auto running = std::find_if(m_running.begin(), m_running.end(),
                                          [&](const RunningFetch &fetch) { return fetch.query == query; });
        running != m_running.end()) {
        // Asked for already: that fetch serves this refresh too.
        running->forList = running->forList || forList;
        // Wishes are only added, never withdrawn. If a badge fetch (list no, own tasks yes) is
        // joined by a plain refresh (list yes, own tasks no), it ends up filling both.
        running->ownTasks = running->ownTasks || ownTasks;
        // Passes the id and not the iterator, because m_running can grow or shrink during the wait
        // and invalidate it.
        co_await join(running->id);
        co_return;
    }

    QPointer<MyDayStore> self(this);
    const std::uint64_t generation = m_accountGeneration;
    const std::uint64_t id = ++m_lastFetchID;
    // Registered before the first wait, so an equal refresh that starts while the request is out
    // finds this entry and joins it.
    m_running.push_back(RunningFetch{id, query, forList, ownTasks});
    setLoadingMessage(loadingTasks + ellipsis);

    std::optional<Tasks> fetched;
    std::exception_ptr failure;
    try {
        fetched = co_await fetchAllTasks(*teamID, std::move(filters), loadingTasks);
    } catch (...) {
        // Kept until the account check below has run, so a failure that arrives after an account
        // change never reaches `error`.
        failure = std::current_exception();
    }
    // `self` is tested first, as the generation is a member of a store that may be gone. Nothing
    // is removed from m_running here: clearForAccountChange() has emptied it already.
    if (!self || m_accountGeneration != generation) {
        co_return;
    }
    // What the refreshes that joined it asked for, read as the fetch ends.
    const auto entry = std::find_if(m_running.begin(), m_running.end(),
                                    [&](const RunningFetch &fetch) { return fetch.id == id; });
    const RunningFetch ended = entry != m_running.end() ? *entry : RunningFetch{id, query, forList, ownTasks};
    if (entry != m_running.end()) {
        // Removed before the outcome is announced, so a refresh started from one of the slots
        // below sends its own request instead of joining a fetch that has ended.
        m_running.erase(entry);
    }
    if (failure) {
        setError(errorText(failure));
        setIsLoading(false);
        setLastFetched(m_clock.now());
    } else if (fetched) {
        // The due moments have to be read before the list is updated, since sorting moves the
        // tasks out of `fetched`.
        if (ended.ownTasks) {
            std::map<QString, std::optional<double>> own;
            for (const KSTaskSummary &task : *fetched) {
                own.emplace(task.id, taskDueMoment(task));
            }
            setOwnDueMoments(own);
        }
        // The badge's count alone leaves the list of another query (the tab's) in place.
        const bool intoList = ended.forList || !m_loadedQuery || *m_loadedQuery == query;
        // Suppose the list shows the tasks of users 7 and 9 and a badge fetch for user 7 ends:
        // `forList` is false and the loaded query differs, so only the own due moments change and
        // refreshSucceeded() is not emitted.
        if (intoList) {
            // Known before the list announces its change.
            m_loadedQuery = query;
            setTasks(sortTasks(std::move(*fetched), m_clock));
            clearWorkspaceSearch();
        }
        setIsLoading(false);
        setLastFetched(m_clock.now());
        if (intoList) {
            Q_EMIT refreshSucceeded();
        }
    }
    // Emitted last, after failures too, so the refreshes waiting in join() resume once the list,
    // the error and the loading state are settled.
    Q_EMIT fetchEnded();
}

// fetchEnded() does not say which fetch ended, hence the loop: when fetch 4 ends, a refresh
// waiting for fetch 5 wakes, still finds 5 in m_running and waits again.
QCoro::Task<void> MyDayStore::join(std::uint64_t id)
{
    const QPointer<MyDayStore> self(this);
    const auto running = [&] {
        return self && std::any_of(self->m_running.begin(), self->m_running.end(),
                                   [&](const RunningFetch &fetch) { return fetch.id == id; });
    };
    // The fetch's end (or an account change) is the last change of the list of fetches.
    while (running()) {
        co_await qCoro(self.data(), &MyDayStore::fetchEnded);
    }
}

// An exception from the client passes through to load(), and the pages gathered so far are dropped
// with it: a refresh delivers its whole result or none of it.
QCoro::Task<std::optional<MyDayStore::Tasks>> MyDayStore::fetchAllTasks(QString teamID, TaskQueryFilters filters,
                                                                       QString progressPrefix)
{
    QPointer<MyDayStore> self(this);
    const std::uint64_t generation = m_accountGeneration;
    // A copy from the start of the fetch. clearForAccountChange() replaces the member, and reading
    // it for each page could pick up the next account's token.
    const CancellationToken token = m_accountToken;
    const auto current = [&] { return self && self->m_accountGeneration == generation; };

    Tasks all;
    QSet<QString> seen;
    setLoadingMessage(progressPrefix + ellipsis);
    for (int page = 0; page < maxPages; ++page) {
        // Requests count pages from 0 and the message from 1, so the request for page 1 shows
        // "(page 2)". The first page keeps the plain message set above.
        if (page > 0) {
            setLoadingMessage(progressPrefix + ellipsis + QStringLiteral(" (page ") + QString::number(page + 1)
                              + QLatin1Char(')'));
        }
        TeamTasksResponse response = co_await endpoints::getTeamTasks(
            m_client, teamID, filters.assigneeIDs, filters.listIDs, filters.statuses, std::nullopt, page, token);
        // Checked after each page and before any member is used again, as the store may have been
        // destroyed or the account changed during the request.
        if (!current()) {
            co_return std::nullopt;
        }
        // Counts the tasks as received, before duplicates are dropped. A page of 100 with 3
        // repeats adds 97 tasks but is still full, so the next page is requested.
        const bool full = response.tasks.size() >= static_cast<std::size_t>(fullPageSize);
        // A task that moved onto a later page while the list changed between requests comes
        // again: the first copy stays.
        for (KSTaskSummary &task : response.tasks) {
            if (!seen.contains(task.id)) {
                // The id has to be recorded before the task is moved into `all`, which may leave
                // `task.id` empty.
                seen.insert(task.id);
                all.push_back(std::move(task));
            }
        }
        // A short page ends the fetch even when the service does not mark it the last.
        if (response.lastPage.value_or(false) || !full) {
            break;
        }
    }
    co_return all;
}

// Bucket and moment are worked out once per task and carried along as a key, so the comparisons do
// not derive them again. A `clock` without a `now` function falls back to the system clock,
// because this static method can be called with one that no constructor has completed.
MyDayStore::Tasks MyDayStore::sortTasks(Tasks tasks, const WallClock &clock)
{
    // Read once per sort, so that midnight passing during it cannot make the order
    // inconsistent.
    const TodayBounds today = TodayBounds::of(clock.now ? clock : WallClock::system());
    struct Key
    {
        DueBucket bucket;
        double moment;
    };
    std::vector<std::pair<Key, KSTaskSummary>> keyed;
    keyed.reserve(tasks.size());
    for (KSTaskSummary &task : tasks) {
        // Read before the task is moved into `keyed`. A missing moment becomes infinity, so
        // undated tasks tie on it and are ordered by name.
        const std::optional<double> moment = taskDueMoment(task);
        keyed.emplace_back(Key{today.bucketOf(moment), moment.value_or(std::numeric_limits<double>::infinity())},
                           std::move(task));
    }
    QCollator collator;
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    std::stable_sort(keyed.begin(), keyed.end(), [&](const auto &a, const auto &b) {
        if (a.first.bucket != b.first.bucket) {
            return a.first.bucket < b.first.bucket;
        }
        if (a.first.moment != b.first.moment) {
            return a.first.moment < b.first.moment;
        }
        // "Report" and "report" compare equal here, and the stable sort then leaves them in the
        // order they came in.
        return collator.compare(a.second.name, b.second.name) < 0;
    });
    Tasks sorted;
    sorted.reserve(keyed.size());
    for (auto &entry : keyed) {
        sorted.push_back(std::move(entry.second));
    }
    return sorted;
}

MyDayStore::Tasks MyDayStore::searchAssigned(const QString &query) const
{
    const QStringList tokens = taskSearchTokens(query);
    // A query that yields no tokens filters nothing and returns the list without building the
    // search texts.
    if (tokens.isEmpty()) {
        return m_tasks;
    }
    // Entry i belongs to m_tasks[i]. setTasks() empties the texts at each change, so differing
    // sizes mean they have not been built for this list yet.
    if (m_searchTexts.size() != m_tasks.size()) {
        m_searchTexts.clear();
        m_searchTexts.reserve(m_tasks.size());
        for (const KSTaskSummary &task : m_tasks) {
            m_searchTexts.push_back(taskSearchText(task));
        }
    }
    Tasks matching;
    for (std::size_t i = 0; i < m_tasks.size(); ++i) {
        if (searchTextMatches(m_searchTexts[i], tokens)) {
            matching.push_back(m_tasks[i]);
        }
    }
    return matching;
}

// --- Task actions ----------------------------------------------------------------------

QCoro::Task<std::vector<KSStatus>> MyDayStore::loadStatuses(QString listID)
{
    // An empty cached list does not count as a hit, so a list that had no statuses is fetched
    // again at the next call.
    if (const auto cached = m_statusesByListID.find(listID);
        cached != m_statusesByListID.end() && !cached->second.empty()) {
        // A copy: co_return of an lvalue would move the cached list out of the cache.
        co_return std::vector<KSStatus>(cached->second);
    }
    QPointer<MyDayStore> self(this);
    std::optional<KSList> list;
    try {
        list = co_await endpoints::getList(m_client, listID);
    } catch (...) {
        // Not reported: the list is asked again at its next use.
    }
    if (!list) {
        co_return std::vector<KSStatus>{};
    }
    std::vector<KSStatus> statuses = list->statuses.value_or(std::vector<KSStatus>{});
    // If the store went away during the request, only the caching is skipped; the caller still
    // gets the statuses.
    if (self) {
        const auto stored = m_statusesByListID.find(listID);
        // Two calls for the same uncached list can both fetch it. The second to end finds equal
        // statuses stored and emits nothing.
        if (stored == m_statusesByListID.end() || stored->second != statuses) {
            m_statusesByListID[listID] = statuses;
            Q_EMIT statusesByListIDChanged();
        }
    }
    co_return statuses;
}

QCoro::Task<std::optional<QString>> MyDayStore::closedStatus(QString listID)
{
    const std::vector<KSStatus> statuses = co_await loadStatuses(std::move(listID));
    if (statuses.empty()) {
        co_return std::nullopt;
    }
    const auto closed = std::find_if(statuses.begin(), statuses.end(), [](const KSStatus &status) {
        return status.type == QStringLiteral("closed");
    });
    // With "to do", "doing" and "shipped", none of type "closed", the result is "shipped", the
    // last in the service's order.
    co_return closed != statuses.end() ? closed->status : statuses.back().status;
}

QCoro::Task<std::optional<QString>> MyDayStore::complete(KSTaskSummary task)
{
    // The done status is looked up through the task's list, so a task without one ends here before
    // any request is sent.
    if (!task.list) {
        co_return noDoneStatusText();
    }
    QPointer<MyDayStore> self(this);
    const std::optional<QString> done = co_await closedStatus(task.list->id);
    if (!done) {
        co_return noDoneStatusText();
    }
    UpdateTaskRequest request;
    request.status = *done;
    try {
        co_await endpoints::updateTask(m_client, task.id, std::move(request));
    } catch (...) {
        co_return errorText(std::current_exception());
    }
    if (self) {
        const auto completed = [&](const KSTaskSummary &listed) { return sameID(listed, task); };
        // A copy is edited because setTasks() compares it with the member. Erasing from m_tasks
        // directly would leave nothing to differ, so no signal would go out and the search texts
        // would stay.
        Tasks remaining = m_tasks;
        std::erase_if(remaining, completed);
        setTasks(remaining);
        Tasks remainingResults = m_workspaceSearchResults;
        std::erase_if(remainingResults, completed);
        setWorkspaceSearchResults(remainingResults);
        // Zero means the task was not among the user's own, in which case the badge's count and
        // the timer need no update.
        if (m_ownDueMoments.erase(task.id) != 0) {
            ownTasksUpdated();
        }
    }
    co_return std::nullopt;
}

QCoro::Task<std::optional<QString>> MyDayStore::snooze(KSTaskSummary task, PointInTime dueDate)
{
    UpdateTaskRequest request;
    request.dueDate = dueDate.millisecondsSince1970();
    request.dueDateTime = true;
    return updateAndReplace(std::move(task.id), std::move(request));
}

QCoro::Task<std::optional<QString>> MyDayStore::updateStatus(KSTaskSummary task, QString status)
{
    UpdateTaskRequest request;
    request.status = std::move(status);
    return updateAndReplace(std::move(task.id), std::move(request));
}

// Shared by snooze() and updateStatus(). The lists take the task as the service returned it, not
// the values that were requested.
QCoro::Task<std::optional<QString>> MyDayStore::updateAndReplace(QString taskID, UpdateTaskRequest request)
{
    QPointer<MyDayStore> self(this);
    std::optional<KSTaskSummary> updated;
    try {
        updated = co_await endpoints::updateTask(m_client, std::move(taskID), std::move(request));
    } catch (...) {
        co_return errorText(std::current_exception());
    }
    if (self) {
        // `updated` always holds a task here, because a failed request has returned from the
        // handler above.
        replaceTask(*updated);
    }
    co_return std::nullopt;
}

void MyDayStore::replaceTask(const KSTaskSummary &updated)
{
    // Works on its own copy and gives none when the id is not listed, so a list without the task
    // is neither sorted nor set again.
    const auto replaced = [&](Tasks tasks) -> std::optional<Tasks> {
        const auto found = std::find_if(tasks.begin(), tasks.end(),
                                        [&](const KSTaskSummary &listed) { return sameID(listed, updated); });
        if (found == tasks.end()) {
            return std::nullopt;
        }
        *found = updated;
        // The answer may carry another due date or name, either of which can move the task to a
        // different place.
        return sortTasks(std::move(tasks), m_clock);
    };
    if (auto tasks = replaced(m_tasks)) {
        setTasks(*tasks);
    }
    if (auto results = replaced(m_workspaceSearchResults)) {
        setWorkspaceSearchResults(*results);
    }
    // Compares due moments only: a status change that leaves the due date alone emits no
    // ownTasksChanged() and does not restart the timer.
    if (const auto own = m_ownDueMoments.find(updated.id);
        own != m_ownDueMoments.end() && own->second != taskDueMoment(updated)) {
        own->second = taskDueMoment(updated);
        ownTasksUpdated();
    }
}

} // namespace kestrik
