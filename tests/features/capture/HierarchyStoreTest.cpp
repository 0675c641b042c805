// The hierarchy cache against the loopback fake over real HTTP.

#include "features/capture/HierarchyStore.h"
#include "LoopbackClient.h"
#include "testsupport/RunTask.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

using namespace kestrik;
using namespace kestrik::test;

namespace {

const std::string teamsA = R"({"teams":[{"id":"w1","name":"Acme"},{"id":"w2","name":"Beta","color":"#fff"}]})";
// Shares no id with teamsA, so a workspace that leaks from one account to the other shows up at
// once.
const std::string teamsB = R"({"teams":[{"id":"w9","name":"Other account"}]})";

FakeReply failure(const std::string &message, int status = 500)
{
    // The message is pasted into the JSON unescaped, so it must hold no quotes or backslashes. The
    // tests expect the "err" text to come back as lastError.
    return FakeReply::json(R"({"err":")" + message + R"(","ECODE":"X_1"})", status);
}

// Each test gets its own gate, fake and store. Members are destroyed in reverse order: the store
// goes first, then the fake it talks to, then the gate that the fake's handlers use. Keep this
// order when adding members.
class HierarchyStoreTest : public ::testing::Test
{
protected:
    ReplyGate gate;
    FakeKestrikService fake;
    HierarchyStore store{loopbackClient(fake)};

    // Runs before the members are destroyed, so a test that stops early at an ASSERT does not
    // leave a reply held.
    void TearDown() override { gate.open(); }

    // Space s1 (with statuses): folderless L1, L2 and archived LX; folder F with A, archived
    // AX and B; folder G without a list array. Space s2 (no statuses): folderless L3.
    void scriptWorkspace()
    {
        // The archived space sx has no scripted replies of its own, and its lists are not expected
        // in any result.
        fake.on("GET", "team/w1/space",
                FakeReply::json(R"({"spaces":[
                    {"id":"s1","name":"Product","statuses":[{"status":"open","color":"#111"},{"status":"done"}]},
                    {"id":"sx","name":"Old","archived":true},
                    {"id":"s2","name":"Design"}]})"));
        fake.on("GET", "space/s1/list",
                FakeReply::json(R"({"lists":[{"id":"L1","name":"Backlog"},{"id":"L2","name":"Bugs","archived":false},
                                             {"id":"LX","name":"Gone","archived":true}]})"));
        // G lacks the "lists" key altogether; it must count as a folder with no lists and not fail
        // the load.
        fake.on("GET", "space/s1/folder",
                FakeReply::json(R"({"folders":[
                    {"id":"F","name":"Roadmap","lists":[{"id":"A","name":"Q1","statuses":[{"status":"todo"}]},
                                                         {"id":"AX","name":"Q0","archived":true},
                                                         {"id":"B","name":"Q2"}]},
                    {"id":"G","name":"Empty"}]})"));
        fake.on("GET", "space/s2/list", FakeReply::json(R"({"lists":[{"id":"L3","name":"Ideas"}]})"));
        fake.on("GET", "space/s2/folder", FakeReply::json(R"({"folders":[]})"));
    }

    // Call this after a load has stored an array, since at() needs the key to exist.
    std::vector<QString> listIDs(const QString &workspaceID) const
    {
        std::vector<QString> ids;
        for (const ListEntry &entry : store.entriesByWorkspace().at(workspaceID)) {
            ids.push_back(entry.id());
        }
        return ids;
    }
};

} // namespace

TEST_F(HierarchyStoreTest, WorkspacesAreRequestedOnceUnlessForced)
{
    fake.on("GET", "team", FakeReply::json(teamsA));
    QSignalSpy loading(&store, &HierarchyStore::isLoadingWorkspacesChanged);

    runTask(store.loadWorkspaces(false));
    ASSERT_EQ(store.workspaces().size(), 2u);
    EXPECT_EQ(store.workspaces()[1].name, QStringLiteral("Beta"));
    EXPECT_FALSE(store.isLoadingWorkspaces());
    // One change when the load starts and one when it ends.
    EXPECT_EQ(loading.count(), 2);
    EXPECT_EQ(fake.requestsTo("GET", "team").size(), 1u);

    runTask(store.loadWorkspaces(false));
    EXPECT_EQ(fake.requestsTo("GET", "team").size(), 1u) << "cached";

    // Created after the first load, so it counts just what the forced reload announces.
    QSignalSpy changed(&store, &HierarchyStore::workspacesChanged);
    runTask(store.loadWorkspaces(true));
    EXPECT_EQ(fake.requestsTo("GET", "team").size(), 2u);
    EXPECT_EQ(changed.count(), 0) << "an equal array is stored without announcing";
}

TEST_F(HierarchyStoreTest, AFailedWorkspacesLoadKeepsWhatWasThereAndTriesAgainWhenEmpty)
{
    // Replies are used up one per request, so a skipped call does not consume any. The three below
    // are a failure, a success and another failure.
    fake.onSequence("GET", "team", {failure("Team service down"), FakeReply::json(teamsA), failure("Again down")});

    runTask(store.loadWorkspaces(false));
    EXPECT_EQ(store.lastError(), QStringLiteral("Team service down"));
    EXPECT_TRUE(store.workspaces().empty());
    EXPECT_FALSE(store.isLoadingWorkspaces());

    // Not forced, yet it asks again: an empty workspace array does not count as cached.
    runTask(store.loadWorkspaces(false));
    EXPECT_FALSE(store.lastError()) << "a load that starts clears the error";
    EXPECT_EQ(store.workspaces().size(), 2u);

    runTask(store.loadWorkspaces(true));
    EXPECT_EQ(store.lastError(), QStringLiteral("Again down"));
    EXPECT_EQ(store.workspaces().size(), 2u);

    // The array is filled now, so the call returns before it reaches the step that clears the
    // error, and the count stays at three.
    runTask(store.loadWorkspaces(false));
    EXPECT_EQ(store.lastError(), QStringLiteral("Again down")) << "a skipped call leaves the error";
    EXPECT_EQ(fake.requestCount(), 3u);
}

TEST_F(HierarchyStoreTest, ARunningLoadIsNeitherJoinedNorQueued)
{
    fake.onHandler("GET", "team", gate.holding(FakeReply::json(teamsA)));
    auto first = store.loadWorkspaces(false);
    // Waiting until the fake holds the request makes the overlap certain; without it the second
    // call could come before the first is on its way.
    ASSERT_TRUE(spinUntil([&] { return fake.inFlight() == 1; }));
    EXPECT_TRUE(store.isLoadingWorkspaces());
    // Even a forced call gives way to a running one. Were it to join that load, runTask would wait
    // on a gate that is still closed.
    runTask(store.loadWorkspaces(true)); // returns at once
    EXPECT_TRUE(store.workspaces().empty());
    gate.open();
    runTask(std::move(first));
    // Counted after the first load has ended, so a queued second load would have shown up as
    // another request.
    EXPECT_EQ(fake.requestCount(), 1u);
    EXPECT_EQ(store.workspaces().size(), 2u);
}

TEST_F(HierarchyStoreTest, EntriesAreFlattenedInServiceOrder)
{
    scriptWorkspace();
    QSignalSpy loadingLists(&store, &HierarchyStore::loadingListsChanged);
    runTask(store.loadEntries(QStringLiteral("w1"), false));

    // Within a space, folderless lists come before those in folders, and spaces follow each other
    // in reply order. So s1 gives L1, L2, then A and B from F, and s2 gives L3.
    EXPECT_EQ(listIDs(QStringLiteral("w1")),
              (std::vector<QString>{QStringLiteral("L1"), QStringLiteral("L2"), QStringLiteral("A"),
                                    QStringLiteral("B"), QStringLiteral("L3")}));
    EXPECT_TRUE(store.loadingLists().empty());
    EXPECT_EQ(loadingLists.count(), 2);
    EXPECT_FALSE(store.lastError());

    const auto &entries = store.entriesByWorkspace().at(QStringLiteral("w1"));
    const std::vector<KSStatus> productStatuses{{QStringLiteral("open"), QStringLiteral("#111"), std::nullopt},
                                                {QStringLiteral("done"), std::nullopt, std::nullopt}};
    const ListEntry &l1 = entries[0];
    EXPECT_EQ(l1.workspaceID, QStringLiteral("w1"));
    EXPECT_EQ(l1.spaceID, QStringLiteral("s1"));
    EXPECT_EQ(l1.spaceName, QStringLiteral("Product"));
    EXPECT_FALSE(l1.folderID);
    EXPECT_FALSE(l1.folderName);
    EXPECT_EQ(l1.spaceStatuses, productStatuses);
    const ListEntry &a = entries[2];
    EXPECT_EQ(a.folderID, QStringLiteral("F"));
    EXPECT_EQ(a.folderName, QStringLiteral("Roadmap"));
    EXPECT_EQ(a.list.statuses, (std::vector<KSStatus>{{QStringLiteral("todo"), std::nullopt, std::nullopt}}));
    EXPECT_EQ(a.spaceStatuses, productStatuses);
    EXPECT_TRUE(entries[4].spaceStatuses.empty()) << "a space without statuses";

    // The lookup takes a list id alone, without naming the workspace.
    ASSERT_TRUE(store.entry(QStringLiteral("B")));
    EXPECT_EQ(store.entry(QStringLiteral("B"))->list.name, QStringLiteral("Q2"));
    EXPECT_FALSE(store.entry(QStringLiteral("LX"))) << "archived lists are left out";
    EXPECT_FALSE(store.entry(QStringLiteral("AX")));
    EXPECT_FALSE(store.entry(QStringLiteral("elsewhere")));

    const auto before = fake.requestCount();
    runTask(store.loadEntries(QStringLiteral("w1"), false));
    EXPECT_EQ(fake.requestCount(), before) << "cached";
    runTask(store.loadEntries(QStringLiteral("w1"), true));
    // One request for the spaces plus two for each of s1 and s2: 1 + 2 × 2 = 5. The archived space
    // adds none.
    EXPECT_EQ(fake.requestCount(), before + 5) << "spaces, then folders and lists of two spaces";
}

TEST_F(HierarchyStoreTest, AWorkspaceWithoutSpacesIsCachedEmpty)
{
    fake.on("GET", "team/w2/space", FakeReply::json(R"({"spaces":[]})"));
    runTask(store.loadEntries(QStringLiteral("w2"), false));
    // Here the presence of the key marks a workspace as loaded, not the size of its array. Without
    // that, an empty workspace would be requested on each call.
    ASSERT_TRUE(store.entriesByWorkspace().contains(QStringLiteral("w2")));
    EXPECT_TRUE(store.entriesByWorkspace().at(QStringLiteral("w2")).empty());
    runTask(store.loadEntries(QStringLiteral("w2"), false));
    EXPECT_EQ(fake.requestCount(), 1u);
}

TEST_F(HierarchyStoreTest, OneFailingRequestAbandonsTheWholeWorkspace)
{
    struct Case
    {
        const char *label;
        std::string failingPath;
        const char *text;
    };
    const Case cases[] = {
        {"folderless lists of the second space", "space/s2/list", "Lists unavailable"},
        {"folders of the second space", "space/s2/folder", "Folders unavailable"},
        {"the spaces", "team/w1/space", "Spaces unavailable"},
    };
    // Each round restores the good replies and loads once, so the failure that follows has a full
    // array to preserve. The load must be forced, because from the second round on an array is
    // already there.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.label);
        fake.clearRecords();
        scriptWorkspace();
        runTask(store.loadEntries(QStringLiteral("w1"), true));
        ASSERT_EQ(store.entriesByWorkspace().at(QStringLiteral("w1")).size(), 5u);

        // Replaces the good reply for this one path; the others still answer. In the first two
        // cases s1 loads in full before s2 fails, and even so none of the new entries may be
        // stored.
        fake.on("GET", c.failingPath, failure(c.text, 503));
        runTask(store.loadEntries(QStringLiteral("w1"), true));
        EXPECT_EQ(store.lastError(), QString::fromLatin1(c.text));
        EXPECT_EQ(store.entriesByWorkspace().at(QStringLiteral("w1")).size(), 5u) << "the earlier array stays";
        EXPECT_TRUE(store.loadingLists().empty());
    }
}

TEST_F(HierarchyStoreTest, AFailureBeforeAnyArrayStoresNothing)
{
    scriptWorkspace();
    fake.on("GET", "space/s2/folder", failure("Folders unavailable"));
    runTask(store.loadEntries(QStringLiteral("w1"), false));
    EXPECT_FALSE(store.entriesByWorkspace().contains(QStringLiteral("w1"))) << "entries of s1 are dropped";
    EXPECT_EQ(store.lastError(), QStringLiteral("Folders unavailable"));
    // The lists of s2 were requested although its folders failed, as the two requests go out
    // together.
    EXPECT_TRUE(fake.requestsTo("GET", "space/s2/list").size() == 1u);

    fake.on("GET", "space/s2/folder", FakeReply::json(R"({"folders":[]})"));
    // No force is needed: the failed load left no key behind, so the workspace still counts as not
    // loaded.
    runTask(store.loadEntries(QStringLiteral("w1"), false));
    EXPECT_TRUE(store.entriesByWorkspace().contains(QStringLiteral("w1"))) << "without an array the next call tries";
}

TEST_F(HierarchyStoreTest, OverlappingEntryLoadsMakeOneSetOfRequests)
{
    scriptWorkspace();
    // Overrides the scripted spaces with an empty reply, so a complete load is exactly one request
    // and a second load would show in the count.
    fake.onHandler("GET", "team/w1/space", gate.holding(FakeReply::json(R"({"spaces":[]})")));
    auto first = store.loadEntries(QStringLiteral("w1"), false);
    ASSERT_TRUE(spinUntil([&] { return fake.inFlight() == 1; }));
    EXPECT_EQ(store.loadingLists(), (HierarchyStore::WorkspaceIDs{QStringLiteral("w1")}));
    // Forced, but the workspace is already marked as loading, so the call returns while the gate
    // is closed.
    runTask(store.loadEntries(QStringLiteral("w1"), true));
    gate.open();
    runTask(std::move(first));
    EXPECT_EQ(fake.requestCount(), 1u);
    EXPECT_TRUE(store.loadingLists().empty());
}

TEST_F(HierarchyStoreTest, TheFoldersAndListsOfASpaceAreRequestedTogether)
{
    fake.on("GET", "team/w1/space", FakeReply::json(R"({"spaces":[{"id":"s1","name":"Product"}]})"));
    fake.onHandler("GET", "space/s1/folder", gate.holding(FakeReply::json(R"({"folders":[]})")));
    fake.onHandler("GET", "space/s1/list", gate.holding(FakeReply::json(R"({"lists":[{"id":"L1","name":"x"}]})")));
    auto load = store.loadEntries(QStringLiteral("w1"), false);
    // Both replies are held, so two requests in flight prove that neither waits for the other.
    // Sent in turn, the count would stay at one. EXPECT lets the test go on to open the gate and
    // finish the load.
    EXPECT_TRUE(spinUntil([&] { return fake.inFlight() == 2; }));
    gate.open();
    runTask(std::move(load));
    EXPECT_EQ(store.entriesByWorkspace().at(QStringLiteral("w1")).size(), 1u);
}

// Loads belong to the account that started them: clearing the store for another account
// ends their loading marks at once, and what they bring back later is dropped.
TEST_F(HierarchyStoreTest, AnAccountChangeInTheMiddleOfALoadLeavesTheNewAccountAlone)
{
    // The first call, from the old account, waits at the gate; later calls get the other account's
    // reply at once. The counter sits behind a shared_ptr because an atomic cannot be copied and
    // would make the lambda uncopyable.
    fake.onHandler("GET", "team", [this, calls = std::make_shared<std::atomic<int>>(0)](const RecordedRequest &r) {
        if (calls->fetch_add(1) == 0) {
            return gate.holding(FakeReply::json(teamsA))(r);
        }
        return FakeReply::json(teamsB);
    });
    fake.onHandler("GET", "team/w1/space", gate.holding(FakeReply::json(R"({"spaces":[]})")));

    auto oldWorkspaces = store.loadWorkspaces(false);
    auto oldEntries = store.loadEntries(QStringLiteral("w1"), false);
    // One request from each kind of load, so both are under way when the store is cleared.
    ASSERT_TRUE(spinUntil([&] { return fake.inFlight() == 2; }));
    ASSERT_TRUE(store.isLoadingWorkspaces());
    ASSERT_FALSE(store.loadingLists().empty());

    // Created after the loads began, so the single signal counted below is the one from clear().
    QSignalSpy loadingLists(&store, &HierarchyStore::loadingListsChanged);
    store.clear();
    EXPECT_FALSE(store.isLoadingWorkspaces());
    EXPECT_TRUE(store.loadingLists().empty());
    EXPECT_EQ(loadingLists.count(), 1);

    // The new account's load is not skipped for the old one still running.
    runTask(store.loadWorkspaces(false));
    ASSERT_EQ(store.workspaces().size(), 1u);
    EXPECT_EQ(store.workspaces()[0].id, QStringLiteral("w9"));

    // The old replies arrive only now, after the new account's workspaces are in place. Stored
    // late, they would replace w9 with w1 and w2, or add an entry for w1.
    gate.open();
    runTask(std::move(oldWorkspaces));
    runTask(std::move(oldEntries));
    ASSERT_EQ(store.workspaces().size(), 1u);
    EXPECT_EQ(store.workspaces()[0].id, QStringLiteral("w9"));
    EXPECT_TRUE(store.entriesByWorkspace().empty());
    EXPECT_TRUE(store.loadingLists().empty());
    EXPECT_FALSE(store.isLoadingWorkspaces());
    EXPECT_FALSE(store.lastError()) << "the old load's cancellation is not the new account's error";
}

TEST_F(HierarchyStoreTest, ALoadOutlivingItsStoreChangesNothing)
{
    fake.onHandler("GET", "team", gate.holding(FakeReply::json(teamsA)));
    // On the heap, so it can be destroyed in the middle of a load; the fixture's own store takes
    // no part.
    auto store2 = std::make_unique<HierarchyStore>(loopbackClient(fake));
    auto load = store2->loadWorkspaces(false);
    ASSERT_TRUE(spinUntil([&] { return fake.inFlight() == 1; }));
    // The store goes while its reply is held. The task belongs to the test and outlives it, so the
    // code after the wait must find out that the store is gone before using it.
    store2.reset();
    gate.open();
    runTask(std::move(load)); // must not touch the destroyed store
}
