// The My Day store over real HTTP against the loopback fake: paging, refreshes that fail
// or are overtaken by an account change, the order and due count on a fixed wall clock,
// and the local search.

#include "features/myday/DueBucket.h"
#include "features/myday/MyDayRowChoices.h"
#include "features/myday/MyDayStore.h"
#include "../capture/LoopbackClient.h"
#include "testsupport/RunTask.h"
#include "testsupport/TestEnvironment.h"

#include <QSignalSpy>
#include <QUrlQuery>

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <map>

using namespace kestrik;
using namespace kestrik::test;

namespace {

// A named zone rather than the machine's own keeps each expected day and bucket the same wherever
// the tests run.
const QTimeZone newYork("America/New_York");

// Milliseconds since 1970 of a wall time in New York, as the service writes due dates.
QString dueText(int year, int month, int day, int hour, int minute, int second, int ms = 0)
{
    // The zone supplies the offset for that date, so clock changes are accounted for: 14 March
    // 2025, 09:00 is at -04:00, thus 13:00 UTC, and gives "1741957200000".
    return QString::number(QDateTime(QDate(year, month, day), QTime(hour, minute, second, ms), newYork)
                               .toMSecsSinceEpoch());
}

// Builds one task as the service would send it. Without a due date the key is left out altogether,
// which is a different input from a key holding an empty string.
nlohmann::json taskJson(const std::string &id, const std::string &name, std::optional<QString> due = std::nullopt)
{
    nlohmann::json task{{"id", id}, {"name", name}};
    if (due) {
        task["due_date"] = due->toStdString();
    }
    return task;
}

// A page of `count` tasks named after the page, optionally marked as the last.
std::string page(int pageNumber, int count, std::optional<bool> lastPage)
{
    // Starting from an explicit array makes a page of no tasks read as [] and not as null.
    nlohmann::json tasks = nlohmann::json::array();
    for (int i = 0; i < count; ++i) {
        // The page number in the id keeps ids distinct across pages ("p0-3", "p1-3"). The store
        // keeps a repeated id only once, so ids that repeated would make the expected totals
        // wrong.
        const std::string id = "p" + std::to_string(pageNumber) + "-" + std::to_string(i);
        tasks.push_back(taskJson(id, id));
    }
    nlohmann::json reply{{"tasks", tasks}};
    // A missing last_page, a false one and a true one are three different replies, and the paging
    // cases need to tell them apart.
    if (lastPage) {
        reply["last_page"] = *lastPage;
    }
    return reply.dump();
}

// Reads the page index back from the recorded query string. The index counts from 0, and -1 means
// the request named no page.
int pageOf(const RecordedRequest &request)
{
    for (const auto &[key, value] : request.queryItems) {
        if (key == "page") {
            return std::stoi(value);
        }
    }
    return -1;
}

// Keeps the order of the list, so a comparison with the result checks the order as well as the
// contents.
std::vector<QString> names(const MyDayStore::Tasks &tasks)
{
    std::vector<QString> out;
    for (const KSTaskSummary &task : tasks) {
        out.push_back(task.name);
    }
    return out;
}

// Makes a task directly, without the JSON reading that taskJson goes through, for tests that hand
// a list to setTasks or to the bucket functions.
KSTaskSummary task(const QString &id, const QString &name, std::optional<QString> due = std::nullopt)
{
    KSTaskSummary t;
    t.id = id;
    t.name = name;
    t.dueDate = std::move(due);
    return t;
}

// Runs a refresh to its end without waiting for it, and notes when it has ended.
QCoro::Task<void> refreshInBackground(MyDayStore *store, bool *done)
{
    // A QCoro task starts running at the call and goes on after its Task object is dropped, so the
    // caller has control back as soon as the reply is awaited. Both pointers are used until the
    // end, so the store and the flag must outlive the refresh; the tests spin the event loop until
    // the flag is set.
    co_await store->refresh(QStringLiteral("w1"), {});
    *done = true;
}

// Each test gets its own fake service and a store that talks to it. Members are destroyed in
// reverse order, so the store goes before the clock value and the service it uses.
class MyDayStoreTest : public ::testing::Test
{
protected:
    ReplyGate gate;
    FakeKestrikService fake;
    // Friday 14 March 2025, 15:00 in New York.
    QDateTime now = QDateTime(QDate(2025, 3, 14), QTime(15, 0), newYork);
    // The clock reads the fixture's `now` at each question instead of copying it, so a test moves
    // time on by assigning to `now`.
    MyDayStore store{loopbackClient(fake), WallClock{[this] { return now; }, newYork}};

    // Lets go of a reply that a test still holds back when it ends early at a failed ASSERT,
    // before the members are destroyed.
    void TearDown() override { gate.open(); }

    // Runs a refresh of workspace w1 to its end, so the caller can check the store on the next
    // line.
    void refresh(TaskQueryFilters filters = {}) { runTask(store.refresh(QStringLiteral("w1"), std::move(filters))); }
};

} // namespace

TEST_F(MyDayStoreTest, PagesUntilAShortOrLastPageAndAtMostTen)
{
    struct Case
    {
        const char *name;
        // The position in this list is the page number asked for, so the entry after the expected
        // last one shows that a further page was on offer and was not fetched.
        std::vector<std::pair<int, std::optional<bool>>> pages; // size and last_page of each page served
        int expectedRequests;
        std::vector<QString> expectedMessages; // loadingMessage as it changes during the refresh
    };
    const QString first = QStringLiteral("Loading tasks…");
    const auto pageMessage = [](int n) { return QStringLiteral("Loading tasks… (page %1)").arg(n); };
    // The eleventh page below lets a store that went on too far get a normal answer, so the case
    // would fail on the number of requests and not on a missing page.
    std::vector<std::pair<int, std::optional<bool>>> tenFull(10, {100, false});
    tenFull.push_back({100, false}); // never asked for
    std::vector<QString> tenMessages;
    // Messages count pages from 1 while requests count from 0: fetching page=1 announces "page 2".
    // The first page has no message of its own, so ten pages give nine messages, 2 to 10.
    for (int n = 2; n <= 10; ++n) {
        tenMessages.push_back(pageMessage(n));
    }
    const std::vector<Case> cases = {
        {"a full page without last_page asks for the next", {{100, std::nullopt}, {5, std::nullopt}}, 2, {pageMessage(2)}},
        {"a short page ends the fetch", {{99, false}, {5, std::nullopt}}, 1, {}},
        {"a full page marked last ends the fetch", {{100, true}, {5, std::nullopt}}, 1, {}},
        {"ten full pages are the most", tenFull, 10, tenMessages},
    };
    for (const Case &c : cases) {
        fake.clearRecords();
        // The handler holds a reference to the case, which is enough because the next round
        // replaces the handler before its own refresh.
        fake.onHandler("GET", "team/w1/task", [&c](const RecordedRequest &request) {
            const int n = pageOf(request);
            // A request without a page number gives -1, which turns into a huge index here, and
            // at() throws instead of reading outside the list.
            return FakeReply::json(page(n, c.pages.at(static_cast<std::size_t>(n)).first,
                                        c.pages.at(static_cast<std::size_t>(n)).second));
        });
        // Each refresh starts at "Loading tasks…"; what follows announces the later pages.
        runTask(store.refresh(std::nullopt, {}));
        // Recording starts only after the refresh without a workspace has put the message back, so
        // that reset is not among the messages compared.
        std::vector<QString> seen;
        QObject::connect(&store, &MyDayStore::loadingMessageChanged, &store,
                         [&] { seen.push_back(store.loadingMessage()); });

        refresh(TaskQueryFilters(std::vector<std::int64_t>{42}, std::nullopt, std::nullopt));

        const auto requests = fake.requestsTo("GET", "team/w1/task");
        ASSERT_EQ(static_cast<int>(requests.size()), c.expectedRequests) << c.name;
        for (std::size_t i = 0; i < requests.size(); ++i) {
            // Pages must be asked for in order from 0, and the assignee filter must go with each
            // request; a later page without it would bring in other people's tasks.
            EXPECT_EQ(pageOf(requests[i]), static_cast<int>(i)) << c.name;
            const auto &items = requests[i].queryItems;
            EXPECT_NE(std::find(items.begin(), items.end(), std::pair<std::string, std::string>("assignees[]", "42")),
                      items.end())
                << c.name;
        }
        // Only the pages that should have been fetched are added up: 100 + 5 for the first case,
        // 99 for the second, 100 for the third and 1000 for the last.
        int expectedTasks = 0;
        for (int i = 0; i < c.expectedRequests; ++i) {
            expectedTasks += c.pages[static_cast<std::size_t>(i)].first;
        }
        EXPECT_EQ(static_cast<int>(store.tasks().size()), expectedTasks) << c.name;
        EXPECT_EQ(seen, c.expectedMessages) << c.name;
        EXPECT_FALSE(store.isLoading()) << c.name;
        EXPECT_FALSE(store.error().has_value()) << c.name;
        EXPECT_EQ(store.lastFetched(), now) << c.name;
        // The slot writes to `seen`, which ends with this round. Left connected, it would be
        // called in the next round with a dead reference.
        QObject::disconnect(&store, &MyDayStore::loadingMessageChanged, &store, nullptr);
    }
}

// The list changed between two pages: the last task of the first page comes again at the
// top of the second. It is listed and counted once, as first seen.
TEST_F(MyDayStoreTest, ATaskThatComesAgainOnALaterPageIsKeptOnce)
{
    // With every task due today, the due count has to equal the length of the list, so a repeated
    // task would show up in both numbers.
    const QString today = dueText(2025, 3, 14, 9, 0, 0);
    fake.onHandler("GET", "team/w1/task", [&](const RecordedRequest &request) {
        nlohmann::json tasks = nlohmann::json::array();
        // Page 0 is full and not marked last, which makes the store ask for the second page.
        // Together the two pages carry 102 entries with 101 different ids.
        if (pageOf(request) == 0) {
            for (int i = 0; i < 100; ++i) {
                tasks.push_back(taskJson("t" + std::to_string(i), "Task " + std::to_string(i), today));
            }
            return FakeReply::json(nlohmann::json{{"tasks", tasks}, {"last_page", false}}.dump());
        }
        // The new name tells the two copies apart: the checks at the end expect the first one,
        // "Task 99".
        tasks.push_back(taskJson("t99", "Task 99, renamed meanwhile", today));
        tasks.push_back(taskJson("t100", "Task 100", today));
        return FakeReply::json(nlohmann::json{{"tasks", tasks}, {"last_page", true}}.dump());
    });
    refresh();
    ASSERT_EQ(fake.requestsTo("GET", "team/w1/task").size(), 2u);
    // Counting by id shows that no task is there twice: 101 different ids in a list of 101 tasks.
    std::map<QString, int> copies;
    for (const KSTaskSummary &t : store.tasks()) {
        ++copies[t.id];
    }
    EXPECT_EQ(copies.size(), 101u);
    EXPECT_EQ(store.tasks().size(), 101u);
    EXPECT_EQ(store.dueCount(), 101);
    const auto t99 = std::find_if(store.tasks().begin(), store.tasks().end(),
                                  [](const KSTaskSummary &t) { return t.id == QStringLiteral("t99"); });
    ASSERT_NE(t99, store.tasks().end());
    EXPECT_EQ(t99->name, QStringLiteral("Task 99"));
}

TEST_F(MyDayStoreTest, AFailedPageKeepsTheListLoadedBeforeAndTellsWhy)
{
    fake.on("GET", "team/w1/task", FakeReply::json(page(0, 2, true)));
    refresh();
    ASSERT_EQ(store.tasks().size(), 2u);
    // A copy, since the list is compared with it after the store has run another refresh.
    const auto before = store.tasks();

    // Moving the clock by a minute separates the two refreshes: lastFetched must show the later
    // time, so a failed refresh is stamped too.
    now = now.addSecs(60);
    fake.onHandler("GET", "team/w1/task", [](const RecordedRequest &request) {
        // Pages 0 and 1 succeed with 200 tasks between them and page 2 fails. A store that
        // published page by page would have replaced the old list by then.
        return pageOf(request) < 2 ? FakeReply::json(page(pageOf(request), 100, false))
                                   : FakeReply::json(R"({"err":"Database is down","ECODE":"X_1"})", 500);
    });
    refresh();
    EXPECT_EQ(store.tasks(), before) << "the pages fetched before the failure are dropped";
    // The text comes from "err" in the reply's body, not from the status code.
    EXPECT_EQ(store.error(), QStringLiteral("Database is down"));
    EXPECT_FALSE(store.isLoading());
    EXPECT_EQ(store.lastFetched(), now);

    // The next refresh starts by clearing the error.
    fake.on("GET", "team/w1/task", FakeReply::json(page(0, 1, true)));
    refresh();
    EXPECT_FALSE(store.error().has_value());
    EXPECT_EQ(store.tasks().size(), 1u);
}

TEST_F(MyDayStoreTest, NoWorkspaceEmptiesTheListWithoutARequest)
{
    fake.on("GET", "team/w1/task", FakeReply::json(R"({"err":"Nope","ECODE":"X_1"})", 500));
    // The failing refresh that follows leaves this task in place and sets an error, so the refresh
    // without a workspace has both to clear.
    store.setTasks({task(QStringLiteral("t1"), QStringLiteral("Left over"))});
    refresh();
    ASSERT_TRUE(store.error().has_value());
    const auto fetched = store.lastFetched();
    // Forgets the failed request, so that the count of 0 below speaks for the refresh without a
    // workspace alone.
    fake.clearRecords();

    runTask(store.refresh(std::nullopt, {}));
    EXPECT_TRUE(store.tasks().empty());
    EXPECT_FALSE(store.error().has_value());
    EXPECT_TRUE(store.workspaceSearchResults().empty());
    EXPECT_FALSE(store.workspaceSearchQuery().has_value());
    EXPECT_EQ(store.loadingMessage(), QStringLiteral("Loading tasks…"));
    EXPECT_EQ(store.lastFetched(), fetched);
    EXPECT_EQ(fake.requestCount(), 0u);

    // Nor does it end a refresh that is still running.
    fake.onHandler("GET", "team/w1/task", gate.holding(FakeReply::json(page(0, 1, true))));
    bool done = false;
    refreshInBackground(&store, &done);
    // This holds without spinning the event loop: the refresh marks the store as loading before it
    // first waits.
    ASSERT_TRUE(store.isLoading());
    runTask(store.refresh(std::nullopt, {}));
    EXPECT_TRUE(store.isLoading());
    gate.open();
    ASSERT_TRUE(spinUntil([&] { return done; }));
    // The held refresh still delivers its one task. A refresh without a workspace does not cancel
    // one under way, whereas clearForAccountChange does.
    EXPECT_EQ(store.tasks().size(), 1u);
}

TEST_F(MyDayStoreTest, ARefreshOvertakenByAnAccountChangeChangesNothing)
{
    // The old account's answer arrives after the switch: a full first page (which would
    // ask for a second one) or a failure.
    for (const bool succeeds : {true, false}) {
        // A new gate for each round, so the second reply is held back just as the first was.
        ReplyGate held;
        fake.clearRecords();
        fake.onHandler("GET", "team/w1/task",
                       held.holding(succeeds ? FakeReply::json(page(0, 100, false))
                                             : FakeReply::json(R"({"err":"Gone","ECODE":"X_1"})", 500)));
        store.setTasks({task(QStringLiteral("old"), QStringLiteral("Old account's task"))});
        bool done = false;
        refreshInBackground(&store, &done);
        // The switch has to come while the request is at the service. Without this wait the
        // account could change before anything was sent, which is a different case.
        ASSERT_TRUE(spinUntil([&] { return fake.inFlight() == 1; }));
        ASSERT_TRUE(store.isLoading());
        // Created after setTasks, so it counts only the changes from the account switch onwards.
        QSignalSpy changes(&store, &MyDayStore::tasksChanged);
        const auto fetched = store.lastFetched();

        store.clearForAccountChange();
        EXPECT_TRUE(store.tasks().empty());
        EXPECT_FALSE(store.isLoading()) << "the old account's refresh no longer counts as loading";
        held.open();
        ASSERT_TRUE(spinUntil([&] { return done; }));
        // The condition is never met, so this runs the event loop for the full 50 ms and gives a
        // late signal or a second page request time to show up.
        spinUntil([] { return false; }, std::chrono::milliseconds(50));

        EXPECT_TRUE(store.tasks().empty()) << succeeds;
        EXPECT_EQ(changes.count(), 1) << "only the emptying";
        EXPECT_FALSE(store.error().has_value()) << succeeds;
        EXPECT_FALSE(store.isLoading()) << succeeds;
        EXPECT_EQ(store.lastFetched(), fetched) << succeeds;
        EXPECT_LE(fake.requestsTo("GET", "team/w1/task").size(), 1u) << "no further page for the old account";
    }
}

TEST_F(MyDayStoreTest, TheLoadedQueryNamesTheRefreshWhoseTasksAreShown)
{
    const TaskQueryFilters mine(std::vector<std::int64_t>{42}, std::nullopt, std::nullopt);
    const TaskQueryFilters anyone;
    EXPECT_FALSE(store.loadedQuery().has_value());

    fake.on("GET", "team/w1/task", FakeReply::json(page(0, 2, true)));
    std::optional<MyDayStore::LoadedQuery> seenWithTheChange;
    // Reads the query inside the signal, because a listener reacts at that moment: the query must
    // be set before the change is announced, not just by the end of the refresh.
    QObject::connect(&store, &MyDayStore::tasksChanged, &store, [&] { seenWithTheChange = store.loadedQuery(); });
    refresh(mine);
    EXPECT_EQ(store.loadedQuery(), (MyDayStore::LoadedQuery{QStringLiteral("w1"), mine}));
    EXPECT_EQ(seenWithTheChange, store.loadedQuery()) << "known by the time the list announces its change";

    // A failed refresh loads nothing: the list, and its query, stay.
    fake.on("GET", "team/w1/task", FakeReply::json(R"({"err":"Down","ECODE":"X_1"})", 500));
    // The failed refresh uses other filters than the loaded one. With the same filters, a query
    // wrongly replaced on failure would look unchanged.
    refresh(anyone);
    EXPECT_EQ(store.loadedQuery(), (MyDayStore::LoadedQuery{QStringLiteral("w1"), mine}));

    fake.on("GET", "team/w1/task", FakeReply::json(page(0, 3, true)));
    refresh(anyone);
    EXPECT_EQ(store.loadedQuery(), (MyDayStore::LoadedQuery{QStringLiteral("w1"), anyone}));

    store.clearForAccountChange();
    EXPECT_FALSE(store.loadedQuery().has_value());
    // Loads a list again, so the refresh without a workspace has a query to drop.
    refresh(mine);
    runTask(store.refresh(std::nullopt, mine));
    EXPECT_FALSE(store.loadedQuery().has_value()) << "no workspace, no loaded query";
}

TEST_F(MyDayStoreTest, BucketsDueCountAndOrderOnTheWallClock)
{
    struct Case
    {
        const char *name;
        std::optional<QString> due;
        DueBucket bucket;
    };
    // The cases sit on both sides of each midnight. Due texts are read as decimal milliseconds, so
    // fractions and exponents count: "1e3" is one second into 1970 and overdue. Text that is not
    // wholly a finite number makes the task undated; it is not cut down to its leading digits.
    const std::vector<Case> cases = {
        {"yesterday 23:59:59.999", dueText(2025, 3, 13, 23, 59, 59, 999), DueBucket::overdue},
        {"today 00:00:00.000", dueText(2025, 3, 14, 0, 0, 0), DueBucket::today},
        {"today 23:59:59.000", dueText(2025, 3, 14, 23, 59, 59), DueBucket::today},
        {"today 23:59:59.500, within today's last second", dueText(2025, 3, 14, 23, 59, 59, 500), DueBucket::today},
        {"a fraction of a millisecond before tomorrow", dueText(2025, 3, 14, 23, 59, 59, 999) + ".9",
         DueBucket::today},
        {"tomorrow 00:00:00.000", dueText(2025, 3, 15, 0, 0, 0), DueBucket::later},
        {"in 1970, with an exponent", QStringLiteral("1e3"), DueBucket::overdue},
        {"absent", std::nullopt, DueBucket::undated},
        {"empty", QString(), DueBucket::undated},
        {"a space before the digits", QStringLiteral(" ") + dueText(2025, 3, 14, 9, 0, 0), DueBucket::undated},
        {"letters after the digits", dueText(2025, 3, 14, 9, 0, 0) + QStringLiteral("ms"), DueBucket::undated},
        {"not a number", QStringLiteral("nan"), DueBucket::undated},
        {"infinite", QStringLiteral("inf"), DueBucket::undated},
        {"a decimal comma", QStringLiteral("1741960800000,5"), DueBucket::undated},
    };
    // Taken from the store's own clock, so the buckets checked here and the store's due count
    // share the same day.
    const TodayBounds today = TodayBounds::of(store.clock());
    int expectedDue = 0;
    MyDayStore::Tasks tasks;
    for (const Case &c : cases) {
        const KSTaskSummary t = task(QString::fromLatin1(c.name), QString::fromLatin1(c.name), c.due);
        EXPECT_EQ(today.bucketOf(taskDueMoment(t)), c.bucket) << c.name;
        expectedDue += (c.bucket == DueBucket::overdue || c.bucket == DueBucket::today) ? 1 : 0;
        tasks.push_back(t);
    }
    store.setTasks(tasks);
    EXPECT_EQ(store.dueCount(), expectedDue);
    // One task from yesterday, four from today and the one from 1970. The fixed number guards the
    // table itself, since expectedDue is worked out from it.
    EXPECT_EQ(expectedDue, 6);

    // The next day the same list counts by the new day, before any refresh.
    now = now.addDays(1);
    // The seventh is the task due on the 15th at 00:00:00.000, which was later and is now today.
    // The count is therefore worked out against the clock when asked, not stored by setTasks.
    EXPECT_EQ(store.dueCount(), 7);
}

// The user's own count as days begin: the tasks of a new day count from its first moment,
// from the due moments already loaded, without a request, and the store says so. It looks
// at the wall clock when the next day begins, and at least once a minute, while one of the
// user's tasks waits for a later day; not at all once none does.
TEST_F(MyDayStoreTest, TheOwnDueCountFollowsTheDaysWithoutARequest)
{
    // Thirty seconds before midnight, which gives the limit of 30,000 ms on the first wait below.
    now = QDateTime(QDate(2025, 3, 14), QTime(23, 59, 30), newYork);
    fake.on("GET", "team/w1/task",
            FakeReply::json(nlohmann::json{{"tasks",
                                            {taskJson("today", "Today", dueText(2025, 3, 14, 9, 0, 0)),
                                             taskJson("tomorrow", "Tomorrow", dueText(2025, 3, 15, 8, 0, 0)),
                                             taskJson("monday", "Monday", dueText(2025, 3, 17, 9, 0, 0)),
                                             taskJson("undated", "Undated")}},
                                           {"last_page", true}}
                                .dump()));
    runTask(store.refreshDueCount(QStringLiteral("w1"), 42));
    ASSERT_EQ(store.ownDueCount(), 1);
    QSignalSpy counted(&store, &MyDayStore::ownDueCountChanged);
    ASSERT_TRUE(store.nextDayCheck().has_value());
    EXPECT_LE(*store.nextDayCheck(), std::chrono::milliseconds(30'000)) << "wakes at midnight";

    // `announced` is the total number of signals since the spy was made, not those of one step. An
    // empty `longestWait` means that no further look at the clock is due.
    struct Step
    {
        const char *name;
        QDateTime now;
        int count;
        int announced;
        std::optional<std::chrono::milliseconds> longestWait;
    };
    // At 23:59:59.999 one millisecond is left, so the wait may be no longer. The jump from
    // Saturday noon to Monday crosses two midnights but brings one signal, 2 to 3. Monday's task
    // is due at 9:00 and already counts at 7:30, because the day decides and not the hour. With
    // only the undated task left over, no wait remains.
    const std::vector<Step> steps = {
        {"a look before midnight", QDateTime(QDate(2025, 3, 14), QTime(23, 59, 59, 999), newYork), 1, 0,
         std::chrono::milliseconds(1)},
        {"the first moment of Saturday", QDateTime(QDate(2025, 3, 15), QTime(0, 0), newYork), 2, 1,
         MyDayStore::longestDayWait},
        {"Saturday noon", QDateTime(QDate(2025, 3, 15), QTime(12, 0), newYork), 2, 1, MyDayStore::longestDayWait},
        {"Monday, after a long sleep", QDateTime(QDate(2025, 3, 17), QTime(7, 30), newYork), 3, 2, std::nullopt},
    };
    for (const Step &step : steps) {
        now = step.now;
        // The test calls the check itself in place of waiting for a timer, so the steps take no
        // real time.
        store.checkDay();
        EXPECT_EQ(store.ownDueCount(), step.count) << step.name;
        EXPECT_EQ(counted.count(), step.announced) << step.name;
        EXPECT_EQ(store.nextDayCheck().has_value(), step.longestWait.has_value()) << step.name;
        if (store.nextDayCheck() && step.longestWait) {
            EXPECT_LE(*store.nextDayCheck(), *step.longestWait) << step.name;
        }
    }
    EXPECT_EQ(fake.requestsTo("GET", "team/w1/task").size(), 1u);

    // No task of the user's waits for a later day: the clock is not looked at.
    store.clearForAccountChange();
    EXPECT_FALSE(store.nextDayCheck().has_value());
}

// Today runs up to the first moment of the next calendar day, also on days whose midnight
// a clock change skips: Santiago moves from 00:00 to 01:00 on 7 September 2025.
TEST(TodayBounds, TodayEndsWhereTheNextCalendarDayStarts)
{
    const QTimeZone santiago("America/Santiago");
    const auto utc = [](int day, int hour, int minute = 0, int second = 0) {
        // Moments are written in UTC because a Santiago wall time between 00:00 and 01:00 on the
        // 7th does not exist.
        return QDateTime(QDate(2025, 9, day), QTime(hour, minute, second), QTimeZone::utc());
    };
    struct Case
    {
        const char *name;
        QDateTime now;
        QDateTime due;
        DueBucket bucket;
    };
    // The 7th lasts 23 hours, from 04:00 UTC to 03:00 UTC on the 8th. Adding 24 hours to its start
    // would end it at 04:00 UTC and wrongly count 00:30 on the 8th, which is 03:30 UTC, as today.
    const std::vector<Case> cases = {
        // 6 September, -04:00; it ends at 04:00 UTC, when 7 September starts at 01:00 -03:00.
        {"the 6th, 23:59:59", utc(6, 16), utc(7, 3, 59, 59), DueBucket::today},
        {"the 7th's first moment, seen on the 6th", utc(6, 16), utc(7, 4), DueBucket::later},
        // 7 September, -03:00, from 01:00 to midnight.
        {"the 7th's first moment", utc(7, 15), utc(7, 4), DueBucket::today},
        {"the 6th's last second, seen on the 7th", utc(7, 15), utc(7, 3, 59, 59), DueBucket::overdue},
        {"the 7th, 23:59:59", utc(7, 15), utc(8, 2, 59, 59), DueBucket::today},
        {"the 8th, 00:30", utc(7, 15), utc(8, 3, 30), DueBucket::later},
    };
    for (const Case &c : cases) {
        // The clock hands out UTC moments with Santiago as its zone, so the bounds must follow the
        // clock's zone and not the one carried by `now`.
        const TodayBounds today = TodayBounds::of(WallClock{[&c] { return c.now; }, santiago});
        // bucketOf and isDue take seconds since 1970, while QDateTime gives milliseconds.
        const double due = static_cast<double>(c.due.toMSecsSinceEpoch()) / 1000.0;
        EXPECT_EQ(today.bucketOf(due), c.bucket) << c.name;
        EXPECT_EQ(today.isDue(due), c.bucket != DueBucket::later) << c.name;
    }
}

// The zone is the system's as it is when asked: a clock made in New York answers in
// Auckland once the user is there, for today's bounds and for the row's presets.
TEST(TodayBounds, TheSystemZoneIsReadAtEachQuestion)
{
    ScopedTimeZone zone("America/New_York");
    const FakeKestrikService fake;
    // The store and the clock below are both made before the move, so a zone remembered at
    // construction would still be New York.
    const MyDayStore store(loopbackClient(fake));
    QDateTime now;
    // A default QTimeZone is not a valid zone; the clock takes it to mean the system's. `now` is
    // captured by reference and gets its value after the move.
    const WallClock clock{[&] { return now; }, QTimeZone()};

    zone.moveTo("Pacific/Auckland");
    const QTimeZone auckland("Pacific/Auckland");
    EXPECT_EQ(store.clock().zone().id(), QByteArray("Pacific/Auckland")) << "the store's clock, as the rows read it";
    // 20:00 in Auckland is 03:00 the same date in New York, so the date alone would not show a
    // wrong zone. The comparisons below are of moments, and the two midnights lie 17 hours apart.
    now = QDateTime(QDate(2025, 3, 14), QTime(20, 0), auckland);
    const TodayBounds today = TodayBounds::of(clock);
    EXPECT_EQ(today.start, QDateTime(QDate(2025, 3, 14), QTime(0, 0), auckland));
    EXPECT_EQ(today.tomorrow, QDateTime(QDate(2025, 3, 15), QTime(0, 0), auckland));
    const QDateTime nineTomorrow(QDate(2025, 3, 15), QTime(9, 0), auckland);
    // The presets are picked by position, counted from 0, so a new or moved entry in either list
    // has to be followed here.
    EXPECT_EQ(dueDateChoices(clock.now(), clock.zone()).at(2).moment, nineTomorrow) << "Tomorrow 9 AM";
    EXPECT_EQ(reminderChoices(clock.now(), clock.zone()).at(3).moment, nineTomorrow) << "Tomorrow morning";
}

TEST_F(MyDayStoreTest, OrderIsBucketThenDueMomentThenNameAndOtherwiseStable)
{
    const QString nine = dueText(2025, 3, 14, 9, 0, 0);
    // The list arrives out of order, with ids numbering the order of arrival. "alpha" and "Beta"
    // share a due moment, so the name decides, regardless of case; by character code "Beta" would
    // come first. The "nan" date puts its task among the undated ones, sorted there by name.
    const MyDayStore::Tasks input = {
        task(QStringLiteral("1"), QStringLiteral("undated first in"), std::nullopt),
        task(QStringLiteral("2"), QStringLiteral("next week"), dueText(2025, 3, 21, 9, 0, 0)),
        task(QStringLiteral("3"), QStringLiteral("Beta"), nine),
        task(QStringLiteral("4"), QStringLiteral("alpha"), nine),
        task(QStringLiteral("5"), QStringLiteral("last week"), dueText(2025, 3, 7, 9, 0, 0)),
        task(QStringLiteral("6"), QStringLiteral("Same"), std::nullopt),
        task(QStringLiteral("7"), QStringLiteral("same"), std::nullopt),
        task(QStringLiteral("8"), QStringLiteral("not a date"), QStringLiteral("nan")),
        task(QStringLiteral("9"), QStringLiteral("today noon"), dueText(2025, 3, 14, 12, 0, 0)),
    };
    // The tasks go through the service because the order is the work of a refresh; a list given to
    // setTasks stays in the order given, as the search test shows.
    fake.onHandler("GET", "team/w1/task", [&](const RecordedRequest &) {
        nlohmann::json tasks = nlohmann::json::array();
        for (const KSTaskSummary &t : input) {
            tasks.push_back(taskJson(t.id.toStdString(), t.name.toStdString(), t.dueDate));
        }
        return FakeReply::json(nlohmann::json{{"tasks", tasks}, {"last_page", true}}.dump());
    });
    refresh();
    // Undated tasks with equal keys keep the service's order; "Same" and "same" are equal
    // names.
    EXPECT_EQ(names(store.tasks()),
              (std::vector<QString>{QStringLiteral("last week"), QStringLiteral("alpha"), QStringLiteral("Beta"),
                                    QStringLiteral("today noon"), QStringLiteral("next week"),
                                    QStringLiteral("not a date"), QStringLiteral("Same"), QStringLiteral("same"),
                                    QStringLiteral("undated first in")}));
}

TEST_F(MyDayStoreTest, LocalSearchNeedsEveryWordSomewhereInTheTask)
{
    KSTaskSummary cafe = task(QStringLiteral("86a1"), QStringLiteral("Order beans for the cafe"));
    cafe.list = KSTaskSummary::ListRef{QStringLiteral("L1"), QStringLiteral("Errands")};
    cafe.status = KSStatus{QStringLiteral("in progress"), std::nullopt, std::nullopt};
    cafe.customTaskID = QStringLiteral("OPS-12");
    // A user with neither name nor email is still found, under the text "user 7" made from the id.
    KSUser nameless;
    nameless.id = 7;
    cafe.assignees = std::vector<KSUser>{nameless};
    KSTaskSummary report = task(QStringLiteral("86b2"), QStringLiteral("Alpha weekly report"));
    KSUser ada;
    ada.id = 8;
    ada.email = QStringLiteral("ada@example.com");
    report.assignees = std::vector<KSUser>{ada};
    KSTaskSummary notes = task(QStringLiteral("86c3"), QStringLiteral("Alpha notes"));
    // The order given here is the order of the results: an empty query returns all three as they
    // stand.
    store.setTasks({cafe, report, notes});

    struct Case
    {
        const char *query;
        std::vector<QString> expected;
    };
    // Case, accents and surrounding white space do not matter: " Café\n" finds "cafe". Words may
    // match in different fields, as "errands" does in the list name and "in progress" in the
    // status, but all must be in one task, so "alpha cafe" finds nothing. The custom id is not
    // searched.
    const std::vector<Case> cases = {
        {" Café\n", {cafe.name}},
        {"   ", {cafe.name, report.name, notes.name}},
        {"", {cafe.name, report.name, notes.name}},
        {"user 7", {cafe.name}},
        {"ALPHA report", {report.name}},
        {"alpha", {report.name, notes.name}},
        {"errands IN PROGRESS", {cafe.name}},
        {"86b2", {report.name}},
        {"ada@example", {report.name}},
        {"OPS-12", {}},
        {"alpha cafe", {}},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(names(store.searchAssigned(QString::fromUtf8(c.query))), c.expected) << c.query;
    }

    // A new list of the same length is searched as it now is, renamed task included.
    report.name = QStringLiteral("Beta weekly report");
    // Still three tasks, so search text kept from the old list and renewed only when the length
    // changes would go on finding the report under "alpha".
    store.setTasks({notes, report, cafe});
    EXPECT_EQ(names(store.searchAssigned(QStringLiteral("alpha"))), std::vector<QString>{notes.name});
    EXPECT_EQ(names(store.searchAssigned(QStringLiteral("beta"))), std::vector<QString>{report.name});
}

TEST(TaskQueryFilters, EmptyListsAreNoFilterAndTheKeyNamesTheCombination)
{
    const TaskQueryFilters none;
    // These lists are present but empty, unlike the absent ones of `none`. Both must compare equal
    // and share a key, or the same request would pass for two different ones.
    const TaskQueryFilters empties(std::vector<std::int64_t>{}, std::vector<QString>{}, std::vector<QString>{});
    EXPECT_EQ(empties, none);
    EXPECT_EQ(empties.requestKey(), QStringLiteral("-|-|-"));
    // The key has three parts in the order of the constructor's arguments, divided by "|". A list
    // is joined with commas, and "-" stands for a part that does not filter.
    EXPECT_EQ(TaskQueryFilters(std::vector<std::int64_t>{42}, std::vector<QString>{QStringLiteral("a"), QStringLiteral("b")},
                               std::nullopt)
                  .requestKey(),
              QStringLiteral("42|a,b|-"));
    EXPECT_EQ(TaskQueryFilters(std::nullopt, std::nullopt, std::vector<QString>{QStringLiteral("in progress")}).requestKey(),
              QStringLiteral("-|-|in progress"));
}
