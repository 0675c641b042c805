// The task actions of the My Day store over real HTTP against the loopback fake: the done
// status of a list, completing, moving a due date and changing a status, with the bodies
// the service receives; and the calendar presets of the row's choices.

#include "features/myday/MyDayStore.h"
#include "features/myday/SnoozePresets.h"
#include "../capture/LoopbackClient.h"
#include "testsupport/RunTask.h"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

using namespace kestrik;
using namespace kestrik::test;

namespace {

// A fixed zone keeps the expected moments the same on any machine, whatever its local zone.
const QTimeZone newYork("America/New_York");

QDateTime wall(int year, int month, int day, int hour, int minute = 0)
{
    return QDateTime(QDate(year, month, day), QTime(hour, minute), newYork);
}

// Gives a due date as the task model holds it: milliseconds since 1970 as decimal text. 09:00 on
// 14 March 2025 in New York is 13:00 UTC, hence "1741957200000".
QString dueText(const QDateTime &moment)
{
    return QString::number(moment.toMSecsSinceEpoch());
}

// Without a listID the task has no list at all, which is how the tests reach the path where no
// done status can be looked up. With one, the list has an id but no name.
KSTaskSummary task(const QString &id, const QString &name, std::optional<QString> listID,
                   std::optional<QString> due = std::nullopt)
{
    KSTaskSummary t;
    t.id = id;
    t.name = name;
    t.dueDate = std::move(due);
    if (listID) {
        t.list = KSTaskSummary::ListRef{*listID, std::nullopt};
    }
    return t;
}

// The argument is pasted in as raw JSON, so it must be a complete array such as "[]".
std::string listJson(const std::string &statuses)
{
    return R"({"id":"L1","name":"Errands","statuses":)" + statuses + "}";
}

// The service's answer to an update: the task as it now is.
FakeHandler echoUpdate(const QString &name, const QString &listID)
{
    // The id is what follows the last slash, so "task/t1" answers for "t1". Only fields that were
    // sent come back, and in the shape of a task rather than of the update: a numeric due_date
    // returns as text, and a plain status string returns inside an object. The name and list are
    // fixed when the handler is made.
    return [name, listID](const RecordedRequest &request) {
        const auto body = nlohmann::json::parse(request.body);
        nlohmann::json updated{{"id", request.path.substr(request.path.rfind('/') + 1)},
                               {"name", name.toStdString()},
                               {"list", {{"id", listID.toStdString()}}}};
        if (body.contains("due_date")) {
            updated["due_date"] = std::to_string(body["due_date"].get<std::int64_t>());
        }
        if (body.contains("status")) {
            updated["status"] = {{"status", body["status"]}};
        }
        return FakeReply::json(updated.dump());
    };
}

// Keeps order and duplicates, so comparing the result also checks sorting and removed copies.
std::vector<QString> ids(const MyDayStore::Tasks &tasks)
{
    std::vector<QString> out;
    for (const KSTaskSummary &t : tasks) {
        out.push_back(t.id);
    }
    return out;
}

// The store's clock reads the now member on each call. TearDown opens the gate before any member
// is destroyed, so a test that stopped early cannot leave a reply held while the fake shuts down.
// The gate is declared before the fake and therefore outlives it.
class MyDayActionsTest : public ::testing::Test
{
protected:
    ReplyGate gate;
    FakeKestrikService fake;
    QDateTime now = wall(2025, 3, 14, 15);
    MyDayStore store{loopbackClient(fake), WallClock{[this] { return now; }, newYork}};

    void TearDown() override { gate.open(); }

    // Returns the parsed bodies of the recorded updates of one task. Its size also tells how many
    // updates were sent.
    std::vector<nlohmann::json> updateBodies(const std::string &taskID)
    {
        std::vector<nlohmann::json> bodies;
        for (const RecordedRequest &request : fake.requestsTo("PUT", "task/" + taskID)) {
            bodies.push_back(nlohmann::json::parse(request.body));
        }
        return bodies;
    }
};

} // namespace

// The first status whose type is exactly "closed" wins, so "complete" is sent and not "archived".
// With no such type the last status is taken: "Closed" with a capital does not count, so that row
// sends "open" although "done" comes first. An empty, missing or unreadable status list leaves
// nothing to send.
TEST_F(MyDayActionsTest, CompletingSendsTheListsDoneStatusOrExplainsWhyNot)
{
    struct Case
    {
        const char *name;
        FakeReply listReply;
        std::optional<std::string> sentStatus; // none: no update is sent
    };
    const std::vector<Case> cases = {
        {"a status of type closed", FakeReply::json(listJson(R"([{"status":"open","type":"open"},{"status":"in progress"},
            {"status":"complete","type":"closed"},{"status":"archived","type":"closed"}])")),
         "complete"},
        {"no closed type: the last status", FakeReply::json(listJson(R"([{"status":"open"},{"status":"review","type":"custom"}])")),
         "review"},
        {"a type that only resembles closed", FakeReply::json(listJson(R"([{"status":"done","type":"Closed"},{"status":"open"}])")),
         "open"},
        {"no statuses", FakeReply::json(listJson("[]")), std::nullopt},
        {"no statuses member", FakeReply::json(R"({"id":"L1","name":"Errands"})"), std::nullopt},
        {"the list cannot be read", FakeReply::json(R"({"err":"Down","ECODE":"X_1"})", 500), std::nullopt},
    };
    for (const Case &c : cases) {
        // Each case needs its own store, because a loaded status list is cached by list id and all
        // cases use L1: a shared store would answer later cases from the first one. The records
        // are cleared so that the update count below belongs to this case alone.
        MyDayStore fresh{loopbackClient(fake), store.clock()};
        fake.clearRecords();
        fake.on("GET", "list/L1", c.listReply);
        fake.onHandler("PUT", "task/t1", echoUpdate(QStringLiteral("Water plants"), QStringLiteral("L1")));
        fresh.setTasks({task(QStringLiteral("t1"), QStringLiteral("Water plants"), QStringLiteral("L1")),
                        task(QStringLiteral("t2"), QStringLiteral("Subtask"), QStringLiteral("L1"))});

        // An empty optional means success; otherwise it holds the message for the user.
        const std::optional<QString> failure = runTask(fresh.complete(fresh.tasks().front()));
        const auto bodies = updateBodies("t1");
        if (c.sentStatus) {
            EXPECT_FALSE(failure.has_value()) << c.name;
            ASSERT_EQ(bodies.size(), 1u) << c.name;
            // The whole body is compared, so an extra field in the update would fail here as well.
            EXPECT_EQ(bodies[0], (nlohmann::json{{"status", *c.sentStatus}})) << c.name;
            EXPECT_EQ(ids(fresh.tasks()), std::vector<QString>{QStringLiteral("t2")}) << c.name;
        } else {
            // The three causes share one message, the same even when the service gave its own
            // error text, and both tasks stay listed.
            EXPECT_EQ(failure, QStringLiteral("Couldn't resolve a done status for this list.")) << c.name;
            EXPECT_TRUE(bodies.empty()) << c.name;
            EXPECT_EQ(fresh.tasks().size(), 2u) << c.name;
        }
    }
}

// The list holds t1 twice and a subtask c1, all due the day before the clock's 14 March, so the
// count starts at 3. Completing t1 must remove both copies by id: 3 less 2 leaves 1. The subtask
// stays although its parent is gone.
TEST_F(MyDayActionsTest, ACompletedTaskLeavesWithEveryCopyAndTheDueCountDrops)
{
    fake.on("GET", "list/L1", FakeReply::json(listJson(R"([{"status":"open"},{"status":"done","type":"closed"}])")));
    fake.onHandler("PUT", "task/t1", echoUpdate(QStringLiteral("Pay rent"), QStringLiteral("L1")));
    const QString due = dueText(wall(2025, 3, 13, 9));
    KSTaskSummary child = task(QStringLiteral("c1"), QStringLiteral("Find the bank details"), QStringLiteral("L1"), due);
    child.parentTaskID = QStringLiteral("t1");
    store.setTasks({task(QStringLiteral("t1"), QStringLiteral("Pay rent"), QStringLiteral("L1"), due), child,
                    task(QStringLiteral("t1"), QStringLiteral("Pay rent"), QStringLiteral("L1"), due)});
    ASSERT_EQ(store.dueCount(), 3);

    EXPECT_FALSE(runTask(store.complete(store.tasks().front())).has_value());
    EXPECT_EQ(ids(store.tasks()), std::vector<QString>{QStringLiteral("c1")}) << "its subtask stays";
    EXPECT_EQ(store.dueCount(), 1);
}

// The list read succeeds here, so the failure comes from the update itself, and each of the three
// actions must return the service's own error text. The stored tasks are compared in full, so a
// change made before the answer and not undone would show.
TEST_F(MyDayActionsTest, AFailedUpdateOrATaskWithoutListChangesNothing)
{
    fake.on("GET", "list/L1", FakeReply::json(listJson(R"([{"status":"done","type":"closed"}])")));
    fake.on("PUT", "task/t1", FakeReply::json(R"({"err":"Token invalid","ECODE":"OAUTH_025"})", 401));
    const KSTaskSummary listed = task(QStringLiteral("t1"), QStringLiteral("Pay rent"), QStringLiteral("L1"));
    store.setTasks({listed});

    EXPECT_EQ(runTask(store.complete(listed)), QStringLiteral("Token invalid"));
    EXPECT_EQ(runTask(store.updateStatus(listed, QStringLiteral("done"))), QStringLiteral("Token invalid"));
    EXPECT_EQ(runTask(store.snooze(listed, PointInTime::fromDateTime(wall(2025, 3, 15, 9)))),
              QStringLiteral("Token invalid"));
    EXPECT_EQ(store.tasks(), MyDayStore::Tasks{listed});

    // Clearing the records first makes the count of 0 meaningful: a task without a list is refused
    // before any request goes out, even the one for the statuses.
    fake.clearRecords();
    EXPECT_EQ(runTask(store.complete(task(QStringLiteral("t1"), QStringLiteral("Pay rent"), std::nullopt))),
              QStringLiteral("Couldn't resolve a done status for this list."));
    EXPECT_EQ(fake.requestCount(), 0u);
}

TEST_F(MyDayActionsTest, MovingADueDateSendsWholeMillisecondsAndReordersTheList)
{
    fake.onHandler("PUT", "task/t1", echoUpdate(QStringLiteral("Call the plumber"), QStringLiteral("L1")));
    store.setTasks({task(QStringLiteral("t1"), QStringLiteral("Call the plumber"), QStringLiteral("L1"),
                         dueText(wall(2025, 3, 12, 9))),
                    task(QStringLiteral("t2"), QStringLiteral("Buy paint"), QStringLiteral("L1"),
                         dueText(wall(2025, 3, 14, 17)))});
    // 09:00 tomorrow and 0.9 of a millisecond.
    const std::int64_t tomorrowNine = wall(2025, 3, 15, 9).toMSecsSinceEpoch();
    // The extra 0.0009 seconds tells cutting off from rounding: rounding to the nearest
    // millisecond would send tomorrowNine + 1, while the body must hold tomorrowNine itself.
    const PointInTime target = PointInTime::fromSecondsSince1970(static_cast<double>(tomorrowNine) / 1000.0 + 0.0009);

    EXPECT_FALSE(runTask(store.snooze(store.tasks().front(), target)).has_value());
    // The due date goes out as a number, together with the flag due_date_time.
    EXPECT_EQ(updateBodies("t1"), (std::vector<nlohmann::json>{{{"due_date", tomorrowNine}, {"due_date_time", true}}}));
    // On the clock of 14 March, 15:00, t1 begins overdue (12 March) and stands before t2, due at
    // 17:00 that day. Moved to 15 March it has to come after t2, so the list must be sorted again
    // once the update is in.
    EXPECT_EQ(ids(store.tasks()), (std::vector<QString>{QStringLiteral("t2"), QStringLiteral("t1")}))
        << "from overdue to later";
    // The stored due date is text again, in the form the fake echoed it.
    EXPECT_EQ(store.tasks().back().dueDate, QString::number(tomorrowNine));
}

TEST_F(MyDayActionsTest, AChangedStatusKeepsTheTaskAndAnAnswerForATaskNoLongerListedAddsNothing)
{
    fake.onHandler("PUT", "task/t1", echoUpdate(QStringLiteral("Pay rent"), QStringLiteral("L1")));
    store.setTasks({task(QStringLiteral("t1"), QStringLiteral("Pay rent"), QStringLiteral("L1"))});
    EXPECT_FALSE(runTask(store.updateStatus(store.tasks().front(), QStringLiteral("complete"))).has_value());
    EXPECT_EQ(updateBodies("t1"), (std::vector<nlohmann::json>{{{"status", "complete"}}}));
    ASSERT_EQ(store.tasks().size(), 1u) << "a closed status stays listed until the next refresh";
    EXPECT_EQ(store.tasks().front().status->status, QStringLiteral("complete"));

    // A refresh took the task out while the update was on its way.
    fake.onHandler("PUT", "task/t1", gate.holding(FakeReply::json(R"({"id":"t1","name":"Pay rent"})")));
    // Two layers: the outer optional is filled when the action has finished, and the inner one
    // holds its failure message, if there is one.
    std::optional<std::optional<QString>> outcome;
    const KSTaskSummary listed = store.tasks().front();
    // The coroutine takes its inputs as parameters because those are copied into its frame.
    // Captures would live in the temporary lambda, which is gone by the time the coroutine resumes
    // after its first wait. It starts at once and runs on while the test continues.
    [](MyDayStore *s, KSTaskSummary t, std::optional<std::optional<QString>> *out) -> QCoro::Task<void> {
        *out = co_await s->updateStatus(std::move(t), QStringLiteral("open"));
    }(&store, listed, &outcome);
    // Waiting until the fake holds the request ensures that the update has left before the list is
    // replaced; otherwise the order under test would not be certain.
    ASSERT_TRUE(spinUntil([&] { return fake.inFlight() == 1; }));
    store.setTasks({task(QStringLiteral("t9"), QStringLiteral("Another"), QStringLiteral("L1"))});
    gate.open();
    ASSERT_TRUE(spinUntil([&] { return outcome.has_value(); }));
    // The update itself counts as a success. Its answer names t1, which is no longer listed, so it
    // must not bring that task back beside t9.
    EXPECT_FALSE(outcome->has_value());
    EXPECT_EQ(ids(store.tasks()), std::vector<QString>{QStringLiteral("t9")});
}

// The fake gives three answers in turn: an error, an empty list and two statuses. The first leaves
// no cache entry. The second leaves an empty entry that does not stop the next call from asking
// again. From the third on the cache answers, so the request count stays at 3.
TEST_F(MyDayActionsTest, StatusesAreCachedOnceLoadedUnlessEmptyOrFailed)
{
    fake.onSequence("GET", "list/L1",
                    {FakeReply::json(R"({"err":"Down","ECODE":"X_1"})", 500), FakeReply::json(listJson("[]")),
                     FakeReply::json(listJson(R"([{"status":"open","color":"#aaaaaa"},{"status":"done","type":"closed"}])"))});
    const auto requests = [&] { return fake.requestsTo("GET", "list/L1").size(); };

    EXPECT_TRUE(runTask(store.loadStatuses(QStringLiteral("L1"))).empty());
    EXPECT_FALSE(store.statusesByListID().contains(QStringLiteral("L1"))) << "a failure caches nothing";
    EXPECT_TRUE(runTask(store.loadStatuses(QStringLiteral("L1"))).empty());
    EXPECT_TRUE(store.statusesByListID().at(QStringLiteral("L1")).empty()) << "an empty list is cached";
    const auto statuses = runTask(store.loadStatuses(QStringLiteral("L1")));
    ASSERT_EQ(statuses.size(), 2u) << "but asked again";
    EXPECT_EQ(requests(), 3u);
    // Goes through the same cache as loadStatuses, so finding the done status costs no further
    // request.
    EXPECT_EQ(runTask(store.closedStatus(QStringLiteral("L1"))), QStringLiteral("done"));
    EXPECT_EQ(requests(), 3u) << "answered from the cache";
    EXPECT_EQ(runTask(store.loadStatuses(QStringLiteral("L1"))), statuses);
    EXPECT_EQ(requests(), 3u) << "answered from the cache";
    EXPECT_EQ(store.statusesByListID().at(QStringLiteral("L1")), statuses);
}

// Two rows are easy to misread: "this evening" asked at 20:00 gives 18:00 of the same day, already
// past, and "next Monday" asked on a Monday gives the one a week later, even before 09:00.
TEST(SnoozePresets, CalendarChoicesOnTheWallClock)
{
    using namespace SnoozePresets;
    struct Case
    {
        const char *name;
        QDateTime (*preset)(const QDateTime &, const QTimeZone &);
        QDateTime from;
        QDateTime expected;
    };
    const std::vector<Case> cases = {
        {"this evening from the morning", thisEvening, wall(2025, 3, 12, 10), wall(2025, 3, 12, 18)},
        {"this evening from later in the evening", thisEvening, wall(2025, 3, 12, 20), wall(2025, 3, 12, 18)},
        {"tomorrow morning late at night", tomorrowMorning, wall(2025, 3, 12, 23, 30), wall(2025, 3, 13, 9)},
        {"tomorrow morning into the spring change", tomorrowMorning, wall(2025, 3, 8, 10), wall(2025, 3, 9, 9)},
        {"next Monday from a Sunday", nextMonday, wall(2025, 3, 16, 22), wall(2025, 3, 17, 9)},
        {"next Monday from a Monday morning", nextMonday, wall(2025, 3, 17, 8), wall(2025, 3, 24, 9)},
        {"next Monday from a Saturday", nextMonday, wall(2025, 3, 15, 12), wall(2025, 3, 17, 9)},
        {"next Monday from a Tuesday", nextMonday, wall(2025, 3, 18, 12), wall(2025, 3, 24, 9)},
    };
    for (const Case &c : cases) {
        // The start is passed in UTC to show that the presets pick the day in the given zone.
        // 23:30 on 12 March in New York is already 03:30 on 13 March in UTC, so counting from the
        // UTC date would give 14 March instead of 13. QDateTime compares moments, so the zone of
        // the result does not matter.
        EXPECT_EQ(c.preset(c.from.toUTC(), newYork), c.expected) << c.name;
    }
    // 13:00 UTC is 09:00 on the daylight-saving side of the change.
    EXPECT_EQ(tomorrowMorning(wall(2025, 3, 8, 10), newYork).toUTC().time(), QTime(13, 0));
}

// The badge's count is the signed-in user's own due tasks as the shell's due-count refresh
// loaded them: the Tasks tab loading everyone's afterwards does not change it, and the
// row actions keep it in step.
TEST_F(MyDayActionsTest, TheOwnDueCountIgnoresWhatTheTabLoadsAndFollowsTheActions)
{
    // Six hours before the fixture's 15:00, so these tasks are overdue but still of the same day.
    const QString dueToday = dueText(wall(2025, 3, 14, 9));
    fake.onHandler("GET", "team/w1/task", [&](const RecordedRequest &request) {
        const auto &query = request.queryItems;
        const std::pair<std::string, std::string> ownTasks("assignees[]", "42");
        // The fake filters as the service would: asked for user 42 it returns one task, and
        // without that filter it returns three. The two colleagues' tasks come without a list.
        const bool ownOnly = std::find(query.begin(), query.end(), ownTasks) != query.end();
        nlohmann::json tasks = nlohmann::json::array();
        tasks.push_back(
            {{"id", "mine"}, {"name", "Mine"}, {"due_date", dueToday.toStdString()}, {"list", {{"id", "L1"}}}});
        if (!ownOnly) {
            tasks.push_back({{"id", "theirs1"}, {"name", "Theirs"}, {"due_date", dueToday.toStdString()}});
            tasks.push_back({{"id", "theirs2"}, {"name", "Also theirs"}, {"due_date", dueToday.toStdString()}});
        }
        return FakeReply::json(nlohmann::json{{"tasks", tasks}, {"last_page", true}}.dump());
    });
    fake.onHandler("PUT", "task/mine", echoUpdate(QStringLiteral("Mine"), QStringLiteral("L1")));
    fake.on("GET", "list/L1", FakeReply::json(listJson(R"([{"status":"open"},{"status":"done","type":"closed"}])")));

    runTask(store.refreshDueCount(QStringLiteral("w1"), 42));
    const auto requests = fake.requestsTo("GET", "team/w1/task");
    ASSERT_EQ(requests.size(), 1u);
    std::vector<std::string> filters;
    for (const auto &[key, value] : requests.front().queryItems) {
        // Only array filters, whose keys end in "[]", are collected; other query items are left
        // unchecked.
        if (key.ends_with("[]")) {
            filters.push_back(key + "=" + value);
        }
    }
    EXPECT_EQ(filters, std::vector<std::string>{"assignees[]=42"}) << "the user alone, no list or status";
    EXPECT_EQ(store.ownDueCount(), 1);

    // The tab on "Anyone" loads everyone's tasks into the same list.
    runTask(store.refresh(QStringLiteral("w1"), {}));
    // The two counts part here: dueCount() covers the three listed tasks, while ownDueCount()
    // keeps the value from refreshDueCount.
    EXPECT_EQ(store.tasks().size(), 3u);
    EXPECT_EQ(store.dueCount(), 3);
    EXPECT_EQ(store.ownDueCount(), 1);

    // Moving the user's task to next week takes it off the count, moving it back puts it on.
    const auto byID = [&](const QString &id) {
        // Returns a copy, so the task stays valid while an action changes the store's list. The id
        // must be listed, since the result of the search is used without a check.
        return *std::find_if(store.tasks().begin(), store.tasks().end(),
                             [&](const KSTaskSummary &t) { return t.id == id; });
    };
    // Counts the signals of the two moves below: one for leaving the count and one for returning
    // to it.
    int changes = 0;
    QObject::connect(&store, &MyDayStore::ownTasksChanged, &store, [&] { ++changes; });
    const auto mine = QStringLiteral("mine");
    EXPECT_FALSE(runTask(store.snooze(byID(mine), PointInTime::fromDateTime(wall(2025, 3, 21, 9)))).has_value());
    EXPECT_EQ(store.ownDueCount(), 0);
    // 18:00 is still ahead of the clock's 15:00, so the count includes tasks due later today and
    // not just overdue ones.
    EXPECT_FALSE(runTask(store.snooze(byID(mine), PointInTime::fromDateTime(wall(2025, 3, 14, 18)))).has_value());
    EXPECT_EQ(store.ownDueCount(), 1);
    EXPECT_EQ(changes, 2);

    // A colleague's task completed from the tab leaves the count alone; the user's own
    // takes it down.
    fake.onHandler("PUT", "task/theirs1", echoUpdate(QStringLiteral("Theirs"), QStringLiteral("L1")));
    KSTaskSummary theirs = byID(QStringLiteral("theirs1"));
    // The fake sent this task without a list, and completing needs one to find the done status, so
    // the copy is given L1.
    theirs.list = KSTaskSummary::ListRef{QStringLiteral("L1"), std::nullopt};
    EXPECT_FALSE(runTask(store.complete(theirs)).has_value());
    EXPECT_EQ(store.ownDueCount(), 1);
    EXPECT_FALSE(runTask(store.complete(byID(mine))).has_value());
    EXPECT_EQ(store.ownDueCount(), 0);

    // Another account starts from nothing.
    runTask(store.refreshDueCount(QStringLiteral("w1"), 42));
    // The fake still returns the completed task, which brings the count back to 1. The clearing
    // below then has something to reset.
    EXPECT_EQ(store.ownDueCount(), 1);
    store.clearForAccountChange();
    EXPECT_EQ(store.ownDueCount(), 0);
}
