#pragma once

#include "api/KestrikClient.h"
#include "api/Workspace.h"
#include "features/capture/ListEntry.h"
#include "support/CancellationToken.h"

#include <QCoroTask>
#include <QObject>
#include <QString>

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <vector>

namespace kestrik {

// The in-memory cache of the active account's workspaces and of every selectable list in
// them, one flat array of entries per workspace. Nothing expires: a workspace's entries
// stay until a forced reload replaces them or the store is cleared for another account.
//
// Loads never fail to their caller: a failure becomes `lastError`. A load that is already
// running is neither joined nor queued; the second call returns at once. Callers that need
// the result (the application state, looking for a list it remembers) join the running
// load with the ensure… operations instead.
//
// Loads belong to the account that was active when they started. clear() begins a new
// generation: it ends the loading state, cancels the running requests, and whatever an
// earlier load brings back afterwards is dropped, so one account's hierarchy never lands
// in another's store.
//
// Whole assignments announce only real changes; storing one workspace's entries and
// marking a workspace as loading or done always announce. Main thread only.
class HierarchyStore : public QObject
{
    Q_OBJECT
public:
    using Workspaces = std::vector<Workspace>;
    using EntriesByWorkspace = std::map<QString, std::vector<ListEntry>>;
    using WorkspaceIDs = std::set<QString>;

    Q_PROPERTY(Workspaces workspaces READ workspaces NOTIFY workspacesChanged)
    Q_PROPERTY(EntriesByWorkspace entriesByWorkspace READ entriesByWorkspace NOTIFY entriesByWorkspaceChanged)
    Q_PROPERTY(bool isLoadingWorkspaces READ isLoadingWorkspaces NOTIFY isLoadingWorkspacesChanged)
    Q_PROPERTY(WorkspaceIDs loadingLists READ loadingLists NOTIFY loadingListsChanged)
    Q_PROPERTY(std::optional<QString> lastError READ lastError NOTIFY lastErrorChanged)

    explicit HierarchyStore(std::shared_ptr<KestrikClient> client, QObject *parent = nullptr);

    [[nodiscard]] const std::shared_ptr<KestrikClient> &client() const { return m_client; }
    // In the order the service returned them.
    [[nodiscard]] const Workspaces &workspaces() const { return m_workspaces; }
    [[nodiscard]] const EntriesByWorkspace &entriesByWorkspace() const { return m_entriesByWorkspace; }
    [[nodiscard]] bool isLoadingWorkspaces() const { return m_isLoadingWorkspaces; }
    // Workspaces whose entries are being loaded.
    [[nodiscard]] const WorkspaceIDs &loadingLists() const { return m_loadingLists; }
    // The user-facing text of the last failed load; cleared when a load starts.
    [[nodiscard]] const std::optional<QString> &lastError() const { return m_lastError; }

    // Requests the workspaces unless they are cached (and `force` is false) or already
    // being requested.
    QCoro::Task<void> loadWorkspaces(bool force);

    // Requests a workspace's spaces, then, one space after another, its folders and its
    // lists outside folders side by side, and stores the flattened entries: per space its
    // folderless lists first, then each folder's lists; archived lists are left out. One
    // failing request abandons the whole workspace, keeping what was cached before.
    QCoro::Task<void> loadEntries(QString workspaceID, bool force);

    // Like loadWorkspaces(false), but a load already running is waited for rather than
    // skipped, so the workspaces are there afterwards unless that load failed or the store
    // was cleared meanwhile.
    QCoro::Task<void> ensureWorkspaces();
    // The same for a workspace's entries: like loadEntries(workspaceID, false), joining a
    // load of the workspace that is already running.
    QCoro::Task<void> ensureEntries(QString workspaceID);

    // What a search for a list came to: its entry, or none; and then whether every
    // workspace could be searched. A list that is in none of them was not found; one whose
    // search could not load the workspaces, or some workspace's lists (a failed request, no
    // answer), may well be in what was not searched.
    struct FoundEntry
    {
        std::optional<ListEntry> entry;
        bool searchedEverywhere = true;
    };

    // The entry of `listID`, wherever it lies: looked up among the cached entries, then in
    // `likelyWorkspaceID`'s lists, then in every other workspace's, loading the workspaces
    // and each one's lists (or joining a load already running) until the list turns up.
    // None when no workspace has it, or when the store is cleared meanwhile (which searched
    // nothing more).
    QCoro::Task<FoundEntry> findEntry(QString listID, std::optional<QString> likelyWorkspaceID);

    // The first cached entry of `listID` in any loaded workspace; never starts a load.
    [[nodiscard]] std::optional<ListEntry> entry(const QString &listID) const;

    // Empties the store for another account (or none): no workspaces, no entries, nothing
    // loading, no error; loads still running are cancelled and their results dropped.
    void clear();

Q_SIGNALS:
    void workspacesChanged();
    void entriesByWorkspaceChanged();
    void isLoadingWorkspacesChanged();
    void loadingListsChanged();
    void lastErrorChanged();

private:
    void setWorkspaces(const Workspaces &value);
    void setEntriesByWorkspace(const EntriesByWorkspace &value);
    void setIsLoadingWorkspaces(bool value);
    void setLastError(const std::optional<QString> &value);

    const std::shared_ptr<KestrikClient> m_client;
    Workspaces m_workspaces;
    EntriesByWorkspace m_entriesByWorkspace;
    bool m_isLoadingWorkspaces = false;
    WorkspaceIDs m_loadingLists;
    std::optional<QString> m_lastError;

    // Raised by clear(); a load that finds another generation when it resumes has been
    // overtaken by an account change and leaves the store alone.
    std::uint64_t m_generation = 0;
    CancellationToken m_generationToken;
};

} // namespace kestrik
