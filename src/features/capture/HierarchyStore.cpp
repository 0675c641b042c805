/*
 * Fills a two-level cache, first the workspaces and then the flattened lists of each workspace,
 * from asynchronous requests. A load marks itself as running before its first request, remembers
 * the generation it began in, and after a wait touches the store only if the store still exists
 * and that generation still holds. Results are stored before the running mark is taken away,
 * because ensureWorkspaces and ensureEntries wait for the mark to go, and findEntry reads the
 * cache right after them.
 */
#include "features/capture/HierarchyStore.h"

#include "api/KestrikEndpoints.h"
#include "support/ErrorText.h"

#include <QCoroSignal>
#include <QPointer>

#include <algorithm>
#include <exception>
#include <utility>

namespace kestrik {

namespace {

// Appends behind what is already there, so the order of the calls is the order of the result.
// Lists outside folders come with both folder arguments none. Each entry carries its space's
// statuses, which ListContext falls back on when the list brings none of its own.
void appendLists(std::vector<ListEntry> &entries, const std::vector<KSList> &lists, const QString &workspaceID,
                 const Space &space, const std::optional<QString> &folderID, const std::optional<QString> &folderName)
{
    for (const KSList &list : lists) {
        if (list.isArchived()) {
            continue;
        }
        entries.push_back(ListEntry{workspaceID, space.id, space.name, folderID, folderName, list,
                                    space.statuses.value_or(std::vector<KSStatus>{})});
    }
}

} // namespace

HierarchyStore::HierarchyStore(std::shared_ptr<KestrikClient> client, QObject *parent)
    : QObject(parent)
    , m_client(std::move(client))
{
}

void HierarchyStore::setWorkspaces(const Workspaces &value)
{
    if (m_workspaces != value) {
        m_workspaces = value;
        Q_EMIT workspacesChanged();
    }
}

void HierarchyStore::setEntriesByWorkspace(const EntriesByWorkspace &value)
{
    if (m_entriesByWorkspace != value) {
        m_entriesByWorkspace = value;
        Q_EMIT entriesByWorkspaceChanged();
    }
}

void HierarchyStore::setIsLoadingWorkspaces(bool value)
{
    if (m_isLoadingWorkspaces != value) {
        m_isLoadingWorkspaces = value;
        Q_EMIT isLoadingWorkspacesChanged();
    }
}

void HierarchyStore::setLastError(const std::optional<QString> &value)
{
    if (m_lastError != value) {
        m_lastError = value;
        Q_EMIT lastErrorChanged();
    }
}

void HierarchyStore::clear()
{
    // Raised before the cancellation, so that a load resumed by it already finds itself overtaken
    // and reports no error.
    ++m_generation;
    m_generationToken.cancel();
    // Loads started from now on need a token that is not cancelled.
    m_generationToken = CancellationToken();
    setWorkspaces({});
    setEntriesByWorkspace({});
    // This also wakes callers waiting in ensureWorkspaces: the overtaken load no longer resets the
    // flag itself.
    setIsLoadingWorkspaces(false);
    if (!m_loadingLists.empty()) {
        m_loadingLists.clear();
        Q_EMIT loadingListsChanged();
    }
    setLastError(std::nullopt);
}

QCoro::Task<void> HierarchyStore::loadWorkspaces(bool force)
{
    // An empty result does not count as cached, so an account without workspaces is asked about
    // again on the next unforced call.
    if (!force && !m_workspaces.empty()) {
        co_return;
    }
    if (m_isLoadingWorkspaces) {
        co_return;
    }
    setIsLoadingWorkspaces(true);
    setLastError(std::nullopt);

    const QPointer<HierarchyStore> self(this);
    const std::uint64_t generation = m_generation;
    const auto current = [&] { return self && self->m_generation == generation; };

    std::exception_ptr failure;
    try {
        auto teams = co_await endpoints::getTeams(m_client, m_generationToken);
        if (current()) {
            setWorkspaces(teams);
        }
    } catch (...) {
        failure = std::current_exception();
    }
    // An overtaken load leaves the flag alone too: clear() has reset it, and by now it may belong
    // to a newer load.
    if (!current()) {
        co_return;
    }
    if (failure) {
        setLastError(errorText(failure));
    }
    // Comes last, so that whoever waits for the flag finds the workspaces or the error in place.
    setIsLoadingWorkspaces(false);
}

QCoro::Task<void> HierarchyStore::loadEntries(QString workspaceID, bool force)
{
    // Here presence decides, not content: a workspace stored with no lists at all is not requested
    // again unless forced.
    if (!force && m_entriesByWorkspace.contains(workspaceID)) {
        co_return;
    }
    if (m_loadingLists.contains(workspaceID)) {
        co_return;
    }
    m_loadingLists.insert(workspaceID);
    Q_EMIT loadingListsChanged();
    setLastError(std::nullopt);

    const QPointer<HierarchyStore> self(this);
    const std::uint64_t generation = m_generation;
    const CancellationToken token = m_generationToken;
    const std::shared_ptr<KestrikClient> client = m_client;
    const auto current = [&] { return self && self->m_generation == generation; };

    std::exception_ptr failure;
    std::vector<ListEntry> entries;
    try {
        const std::vector<Space> spaces = co_await endpoints::getSpaces(client, workspaceID, token);
        for (const Space &space : spaces) {
            // Once overtaken, no further space is asked for; the check after the loop then drops
            // the entries gathered so far.
            if (!current()) {
                break;
            }
            // The two requests of a space run side by side; their own token lets a failed
            // folders request stop the lists request.
            CancellationToken pair;
            // Passes a cancellation of the whole load on to this space's pair. Using `this` as the
            // context relies on the check just above, which has shown that the store still exists.
            const auto forward = token.onCancel(this, [pair] { pair.cancel(); });
            auto foldersTask = endpoints::getFolders(client, space.id, pair);
            auto listsTask = endpoints::getFolderlessLists(client, space.id, pair);

            std::vector<Folder> folders;
            std::exception_ptr foldersFailure;
            try {
                folders = co_await std::move(foldersTask);
            } catch (...) {
                foldersFailure = std::current_exception();
                pair.cancel();
            }
            std::vector<KSList> lists;
            std::exception_ptr listsFailure;
            try {
                // Awaited even when the folders have failed, so that the lists request is finished
                // before the loop is left.
                lists = co_await std::move(listsTask);
            } catch (...) {
                listsFailure = std::current_exception();
            }
            // Undone before either rethrow, so that connections do not pile up on the load's
            // token, one for each space.
            QObject::disconnect(forward);
            // The folders' failure goes first: it cancelled the lists request, whose own exception
            // may tell of nothing but that cancellation.
            if (foldersFailure) {
                std::rethrow_exception(foldersFailure);
            }
            if (listsFailure) {
                std::rethrow_exception(listsFailure);
            }

            appendLists(entries, lists, workspaceID, space, std::nullopt, std::nullopt);
            for (const Folder &folder : folders) {
                appendLists(entries, folder.lists.value_or(std::vector<KSList>{}), workspaceID, space, folder.id,
                            folder.name);
            }
        }
    } catch (...) {
        failure = std::current_exception();
    }
    if (!current()) {
        co_return;
    }
    if (failure) {
        setLastError(errorText(failure));
    } else {
        // Reached only when every space succeeded. If the third of five spaces fails, the entries
        // of the first two are discarded and those of an earlier load stay.
        m_entriesByWorkspace[workspaceID] = std::move(entries);
        Q_EMIT entriesByWorkspaceChanged();
    }
    // Only a load of the current generation may remove the mark; after a clear() the same id may
    // stand for a newer load.
    m_loadingLists.erase(workspaceID);
    Q_EMIT loadingListsChanged();
}

QCoro::Task<void> HierarchyStore::ensureWorkspaces()
{
    const QPointer<HierarchyStore> self(this);
    if (!m_isLoadingWorkspaces) {
        co_await loadWorkspaces(false);
        co_return;
    }
    // The running load's end (or a clear) is the last change of the flag.
    while (self && self->m_isLoadingWorkspaces) {
        co_await qCoro(self.data(), &HierarchyStore::isLoadingWorkspacesChanged);
    }
}

QCoro::Task<void> HierarchyStore::ensureEntries(QString workspaceID)
{
    const QPointer<HierarchyStore> self(this);
    if (!m_loadingLists.contains(workspaceID)) {
        co_await loadEntries(std::move(workspaceID), false);
        co_return;
    }
    // The signal announces the start or end of any workspace's load, so the mark is tested again
    // each time. With A and B loading, the end of A wakes a caller waiting for B, which then waits
    // on.
    while (self && self->m_loadingLists.contains(workspaceID)) {
        co_await qCoro(self.data(), &HierarchyStore::loadingListsChanged);
    }
}

QCoro::Task<HierarchyStore::FoundEntry> HierarchyStore::findEntry(QString listID,
                                                                  std::optional<QString> likelyWorkspaceID)
{
    const QPointer<HierarchyStore> self(this);
    const std::uint64_t generation = m_generation;
    const auto current = [&] { return self && self->m_generation == generation; };
    const FoundEntry overtaken{std::nullopt, false};
    if (auto found = entry(listID)) {
        co_return FoundEntry{found};
    }
    if (likelyWorkspaceID) {
        co_await ensureEntries(*likelyWorkspaceID);
        // The store may be gone or emptied after any wait, so each one is followed by this check
        // before a member is read.
        if (!current()) {
            co_return overtaken;
        }
        if (auto found = entry(listID)) {
            co_return FoundEntry{found};
        }
    }
    co_await ensureWorkspaces();
    if (!current()) {
        co_return overtaken;
    }
    if (m_workspaces.empty() && m_lastError) {
        // The workspaces themselves could not be loaded.
        co_return FoundEntry{std::nullopt, false};
    }
    // One workspace after another: most lists turn up in the first few, and a workspace
    // already cached costs nothing.
    const Workspaces workspaces = m_workspaces;
    // Walks a copy, because a forced reload may replace the member during the waits in the loop.
    for (const Workspace &workspace : workspaces) {
        // Already tried above. If its load failed, it is not asked again here, but the final check
        // still counts it as not searched.
        if (workspace.id == likelyWorkspaceID) {
            continue;
        }
        co_await ensureEntries(workspace.id);
        if (!current()) {
            co_return overtaken;
        }
        if (auto found = entry(listID)) {
            co_return FoundEntry{found};
        }
    }
    // A workspace whose lists could not be loaded may hold the list.
    const bool searchedEverywhere = std::all_of(workspaces.begin(), workspaces.end(), [&](const Workspace &workspace) {
        // The cache is asked rather than the last error, which the next load clears. With
        // workspaces A, B and C of which B failed, B has no entries here and the answer is false.
        return m_entriesByWorkspace.contains(workspace.id);
    });
    co_return FoundEntry{std::nullopt, searchedEverywhere};
}

std::optional<ListEntry> HierarchyStore::entry(const QString &listID) const
{
    // Workspaces are visited in the order of their ids, the map's order. The entry is returned as
    // a copy, so it outlives a reload or a clear().
    for (const auto &[workspaceID, entries] : m_entriesByWorkspace) {
        for (const ListEntry &candidate : entries) {
            if (candidate.list.id == listID) {
                return candidate;
            }
        }
    }
    return std::nullopt;
}

} // namespace kestrik
