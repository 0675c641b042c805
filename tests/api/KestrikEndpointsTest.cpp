// Every service call over real HTTP against the loopback fake: method, path, query and
// body as sent, and what the caller gets from the reply.

#include "api/KestrikEndpoints.h"
#include "auth/StaticTokenAuth.h"
#include "testsupport/FakeKestrikService.h"
#include "testsupport/FakeSleeper.h"
#include "testsupport/RunTask.h"

#include <gtest/gtest.h>

using namespace kestrik;
using namespace kestrik::test;
using namespace std::chrono_literals;
using Items = std::vector<std::pair<std::string, std::string>>;

namespace {

// GoogleTest builds a new fixture for each test, so routes and recorded requests don't carry over
// from one test to the next. `fake` must stay declared before `client`: members are initialised in
// declaration order, and the initialiser of `client` already asks `fake` for its apiRoot().
class KestrikEndpointsTest : public ::testing::Test
{
protected:
    FakeKestrikService fake;
    std::shared_ptr<KestrikClient> client = [this] {
        KestrikClient::Options options;
        options.sleeper = std::make_shared<FakeSleeper>();
        auto session = std::make_shared<HttpSession>();
        // One HttpSession fills both session parameters, so whatever the client sends through
        // either of them goes out by the same object.
        return KestrikClient::create(std::make_shared<StaticTokenAuth>(QStringLiteral("ks_token")), session, session,
                                     fake.apiRoot(), options);
    }();

    // For tests that expect exactly one request since the last clearRecords(). The size check is
    // non-fatal, so the function still has to return something: a default RecordedRequest when
    // nothing was sent, which then fails the caller's own comparisons, or the first request when
    // there were several.
    RecordedRequest onlyRequest()
    {
        const auto requests = fake.requests();
        EXPECT_EQ(requests.size(), 1u);
        return requests.empty() ? RecordedRequest{} : requests.front();
    }
};

// The four ways an entry can carry the flag: absent, true, false and null. Only "b" counts as
// archived. The list nested in "a" is archived too, which shows whether the filter reaches below
// the top level.
const char *const hierarchyItems = R"([
  {"id": "a", "name": "no flag", "lists": [{"id": "l1", "name": "old", "archived": true}]},
  {"id": "b", "name": "archived", "archived": true},
  {"id": "c", "name": "not archived", "archived": false},
  {"id": "d", "name": "null flag", "archived": null}])";

// Keeps the order of the items, so comparing the result also checks that order. Works for any
// element type whose `id` has toStdString().
template<class T>
std::vector<std::string> idsOf(const std::vector<T> &items)
{
    std::vector<std::string> ids;
    for (const T &item : items) {
        ids.push_back(item.id.toStdString());
    }
    return ids;
}

} // namespace

TEST_F(KestrikEndpointsTest, HierarchyCallsDropArchivedEntriesOnly)
{
    // The same array goes under a different key for each call. The std::string around the first
    // literal is needed because two character pointers cannot be joined with +.
    fake.on("GET", "team/w1/space", FakeReply::json(std::string(R"({"spaces": )") + hierarchyItems + "}"));
    fake.on("GET", "space/s1/folder", FakeReply::json(std::string(R"({"folders": )") + hierarchyItems + "}"));
    fake.on("GET", "space/s1/list", FakeReply::json(std::string(R"({"lists": )") + hierarchyItems + "}"));
    const std::vector<std::string> kept = {"a", "c", "d"};

    EXPECT_EQ(idsOf(runTask(endpoints::getSpaces(client, QStringLiteral("w1")))), kept);
    const auto folders = runTask(endpoints::getFolders(client, QStringLiteral("s1")));
    EXPECT_EQ(idsOf(folders), kept);
    // Fatal, because the next line dereferences the optional. Entry 0 is "a", the only one whose
    // JSON has a "lists" key.
    ASSERT_TRUE(folders.at(0).lists);
    EXPECT_EQ(idsOf(*folders.at(0).lists), std::vector<std::string>{"l1"}) << "nested lists come as delivered";
    EXPECT_EQ(idsOf(runTask(endpoints::getFolderlessLists(client, QStringLiteral("s1")))), kept);

    const std::vector<std::string> targets = {"/api/v2/team/w1/space", "/api/v2/space/s1/folder",
                                              "/api/v2/space/s1/list"};
    const auto requests = fake.requests();
    // Must be fatal: the loop below indexes `requests` by the positions in `targets`, which follow
    // the order of the calls above.
    ASSERT_EQ(requests.size(), targets.size());
    for (std::size_t i = 0; i < targets.size(); ++i) {
        EXPECT_EQ(requests[i].method, "GET");
        EXPECT_EQ(requests[i].target, targets[i]);
    }
}

TEST_F(KestrikEndpointsTest, PlainGetsUseTheirPathsAndUnwrapTheirReplies)
{
    // The "extra" key has no counterpart in the expected KSUser, so decoding has to pass over keys
    // it doesn't know.
    fake.on("GET", "user", FakeReply::json(R"({"user": {"id": 183, "username": "ada", "extra": 1}})"));
    fake.on("GET", "team", FakeReply::json(R"({"teams": [{"id": "w1", "name": "Acme"}, {"id": "w2", "name": "B"}]})"));
    // Routes are registered with a plain space, while the targets checked at the end hold "l%201".
    // The identifier has to be escaped on its way into the path and still match this route.
    fake.on("GET", "list/l 1", FakeReply::json(R"({"id": "l 1", "name": "Inbox", "archived": true,
        "statuses": [{"status": "open"}]})"));
    fake.on("GET", "list/l 1/member", FakeReply::json(R"({"members": [{"id": 5, "email": "m@example.com"}]})"));
    fake.on("GET", "space/s1/tag", FakeReply::json(R"({"tags": [{"name": "bug", "tag_fg": "#fff"}]})"));
    fake.on("GET", "list/l 1/field", FakeReply::json(R"({"fields": []})"));

    EXPECT_EQ(runTask(endpoints::getUser(client)), (KSUser{183, QStringLiteral("ada")}));
    EXPECT_EQ(idsOf(runTask(endpoints::getTeams(client))), (std::vector<std::string>{"w1", "w2"}));
    // A single list comes bare, archived or not.
    EXPECT_EQ(runTask(endpoints::getList(client, QStringLiteral("l 1"))),
              (KSList{QStringLiteral("l 1"), QStringLiteral("Inbox"), std::vector<KSStatus>{{QStringLiteral("open")}},
                      true}));
    // This member has an id and an email but no name, so displayName() has to fall back on the
    // email.
    EXPECT_EQ(runTask(endpoints::getListMembers(client, QStringLiteral("l 1"))).at(0).displayName(),
              QStringLiteral("m@example.com"));
    // The reply gives the tag a name and one colour; the value it leaves out has to come back as
    // nullopt, not as an empty string.
    EXPECT_EQ(runTask(endpoints::getSpaceTags(client, QStringLiteral("s1"))),
              (std::vector<KSTag>{{QStringLiteral("bug"), QStringLiteral("#fff"), std::nullopt}}));
    EXPECT_TRUE(runTask(endpoints::getListFields(client, QStringLiteral("l 1"))).empty());

    const std::vector<std::string> targets = {"/api/v2/user",          "/api/v2/team",
                                              "/api/v2/list/l%201",    "/api/v2/list/l%201/member",
                                              "/api/v2/space/s1/tag",  "/api/v2/list/l%201/field"};
    const auto requests = fake.requests();
    ASSERT_EQ(requests.size(), targets.size());
    for (std::size_t i = 0; i < targets.size(); ++i) {
        EXPECT_EQ(requests[i].method, "GET");
        EXPECT_EQ(requests[i].target, targets[i]) << "no query on any GET but the task list";
        EXPECT_TRUE(requests[i].body.empty());
    }
}

TEST_F(KestrikEndpointsTest, TaskListQueryOrder)
{
    using Clock = std::chrono::system_clock;
    using Ids = std::optional<std::vector<std::int64_t>>;
    using Texts = std::optional<std::vector<QString>>;
    // One call of getTeamTasks and the query it must produce. `expectedAfterPage` holds only what
    // follows the fixed items and the page number, which the loop puts in front.
    struct Case
    {
        const char *label;
        // For the filters, nullopt means not given and an empty vector means given without values.
        // Both must leave the query without that key.
        Ids assignees;
        Texts lists;
        Texts statuses;
        std::optional<Clock::time_point> dueBefore;
        int page;
        Items expectedAfterPage;
    };
    // Sent with every task list request, whatever the filters, and always ahead of the page.
    const Items fixedItems = {{"include_closed", "false"}, {"subtasks", "true"}, {"order_by", "due_date"}};
    // Filters follow the page in the order assignees, lists, statuses, due date, with one item per
    // value in the order given, so "l2" stays before "l1". The status "a&b=c" must come back as a
    // single item, which fails if its & or = goes out unescaped. Dates are whole milliseconds:
    // 1500 µs gives 1, and -1500 µs gives -1, where rounding down would give -2.
    const std::vector<Case> cases = {
        {"page 3, no filters", std::nullopt, std::nullopt, std::nullopt, std::nullopt, 3, {}},
        {"empty filters send nothing", Ids{std::vector<std::int64_t>{}}, Texts{std::vector<QString>{}}, Texts{std::vector<QString>{}}, std::nullopt, 0, {}},
        {"assignees, statuses and a date",
         Ids{{12, 34}},
         std::nullopt,
         Texts{{QStringLiteral("in progress"), QStringLiteral("to do")}},
         Clock::time_point(std::chrono::milliseconds(1700000000123)),
         0,
         {{"assignees[]", "12"}, {"assignees[]", "34"}, {"statuses[]", "in progress"}, {"statuses[]", "to do"},
          {"due_date_lt", "1700000000123"}}},
        {"every filter in its place",
         Ids{{7}},
         Texts{{QStringLiteral("l2"), QStringLiteral("l1")}},
         Texts{{QStringLiteral("a&b=c")}},
         std::nullopt,
         1,
         {{"assignees[]", "7"}, {"list_ids[]", "l2"}, {"list_ids[]", "l1"}, {"statuses[]", "a&b=c"}}},
        {"1.5 ms after 1970 truncates", std::nullopt, std::nullopt, std::nullopt,
         Clock::time_point(std::chrono::microseconds(1500)), 0, {{"due_date_lt", "1"}}},
        {"before 1970 truncates toward zero", std::nullopt, std::nullopt, std::nullopt,
         Clock::time_point(std::chrono::microseconds(-1500)), 0, {{"due_date_lt", "-1"}}},
    };
    fake.on("GET", "team/w1/task", FakeReply::json(R"({"tasks": [], "last_page": true})"));
    for (const Case &tc : cases) {
        // Without this, onlyRequest() would count the requests of earlier cases as well. The route
        // registered before the loop stays in force.
        fake.clearRecords();
        const auto page = runTask(endpoints::getTeamTasks(client, QStringLiteral("w1"), tc.assignees, tc.lists,
                                                          tc.statuses, tc.dueBefore, tc.page));
        EXPECT_TRUE(page.tasks.empty());
        EXPECT_EQ(page.lastPage, true);
        const auto request = onlyRequest();
        EXPECT_EQ(request.method, "GET") << tc.label;
        EXPECT_EQ(request.path, "/api/v2/team/w1/task") << tc.label;
        // Builds the full query in sending order. For the first case that is the three fixed items
        // and then page=3, with nothing after it.
        Items expected = fixedItems;
        expected.emplace_back("page", std::to_string(tc.page));
        expected.insert(expected.end(), tc.expectedAfterPage.begin(), tc.expectedAfterPage.end());
        // Compares whole vectors of pairs, so a changed order, a missing repeat of a key or an
        // additional item fails the case.
        EXPECT_EQ(request.queryItems, expected) << tc.label;
    }
}

TEST_F(KestrikEndpointsTest, TaskListPageIsReturnedUnchanged)
{
    // "t2" is archived and must still be returned, unlike in the space, folder and list calls.
    // This reply also has no "last_page" key, and the due date is a string that has to stay text.
    fake.on("GET", "team/w1/task", FakeReply::json(R"({"tasks": [
        {"id": "t1", "name": "One", "due_date": "1700000000000", "list": {"id": "l1"}},
        {"id": "t2", "name": "Two", "archived": true}]})"));
    const auto page = runTask(endpoints::getTeamTasks(client, QStringLiteral("w1"), std::nullopt, std::nullopt,
                                                      std::nullopt, std::nullopt, 0));
    EXPECT_EQ(idsOf(page.tasks), (std::vector<std::string>{"t1", "t2"}));
    EXPECT_EQ(page.tasks[0].dueDate, QStringLiteral("1700000000000"));
    EXPECT_FALSE(page.lastPage);
}

TEST_F(KestrikEndpointsTest, WritesSendTheirBodies)
{
    // "custom_id" is null and has to decode to nullopt. The "status" object has no place in the
    // expected CreatedTask and must not get in the way.
    fake.on("POST", "list/l1/task", FakeReply::json(R"({"id": "t9", "name": "New", "url": "https://app.kestrik.example/t/t9",
        "custom_id": null, "status": {"status": "to do"}})"));
    fake.on("POST", "task/t9/comment", FakeReply::json(R"({"id": 458, "hist_id": "26508", "date": 1568036964079})"));
    fake.on("PUT", "task/t9", FakeReply::json(R"({"id": "t9", "name": "New", "status": {"status": "done"}})"));

    CreateTaskRequest create;
    create.name = QStringLiteral("New");
    // A custom field set to JSON null has to be written out as "value":null. That differs from the
    // request's other optional members, which are unset here and must be missing from the body
    // altogether.
    create.customFields = std::vector<CreateTaskRequest::CustomFieldValue>{{QStringLiteral("f"), JSONValue::null()}};
    EXPECT_EQ(runTask(endpoints::createTask(client, QStringLiteral("l1"), create)),
              (CreatedTask{QStringLiteral("t9"), QStringLiteral("New"), QStringLiteral("https://app.kestrik.example/t/t9"),
                           std::nullopt}));
    runTask(endpoints::postComment(client, QStringLiteral("t9"), CommentRequest{QStringLiteral("see link")}));
    const auto updated =
        runTask(endpoints::updateTask(client, QStringLiteral("t9"), UpdateTaskRequest{QStringLiteral("done")}));
    EXPECT_EQ(updated.status, (KSStatus{QStringLiteral("done")}));

    const auto requests = fake.requests();
    ASSERT_EQ(requests.size(), 3u);
    // Bodies are compared as exact text, so spacing and key order matter: "custom_fields" comes
    // before "name" although the name was set first.
    const std::vector<std::tuple<std::string, std::string, std::string>> expected = {
        {"POST", "/api/v2/list/l1/task", R"({"custom_fields":[{"id":"f","value":null}],"name":"New"})"},
        {"POST", "/api/v2/task/t9/comment", R"({"comment_text":"see link"})"},
        {"PUT", "/api/v2/task/t9", R"({"status":"done"})"},
    };
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(requests[i].method, std::get<0>(expected[i]));
        EXPECT_EQ(requests[i].target, std::get<1>(expected[i]));
        EXPECT_EQ(requests[i].body, std::get<2>(expected[i]));
        EXPECT_EQ(requests[i].header("Content-Type"), "application/json");
    }
}

TEST_F(KestrikEndpointsTest, CommentAcceptsAnyJsonReply)
{
    // The result of postComment is never looked at, so a reply of any JSON shape has to be
    // accepted, even a bare null or number. Each pass registers the same route again with the next
    // reply.
    for (const char *reply : {"{}", "[]", "null", "\"ok\"", "12"}) {
        fake.on("POST", "task/t1/comment", FakeReply::json(reply));
        EXPECT_NO_THROW(runTask(endpoints::postComment(client, QStringLiteral("t1"), CommentRequest{QStringLiteral("c")})))
            << reply;
    }
    // The reply must still parse as JSON; text that doesn't is an error even though its content
    // goes unused.
    fake.on("POST", "task/t1/comment", FakeReply::json("not json"));
    EXPECT_THROW(runTask(endpoints::postComment(client, QStringLiteral("t1"), CommentRequest{QStringLiteral("c")})),
                 KSError);
}

TEST_F(KestrikEndpointsTest, FailuresSendNothingOrFailTheWholeReply)
{
    // A body that cannot be written is refused before anything is sent.
    CreateTaskRequest create;
    create.name = QStringLiteral("x");
    // Infinity has no JSON representation, so encoding the body throws. The error is
    // json::EncodingError, not the KSError expected for the bad identifier below.
    create.customFields = std::vector<CreateTaskRequest::CustomFieldValue>{
        {QStringLiteral("f"), JSONValue::number(std::numeric_limits<double>::infinity())}};
    EXPECT_THROW(runTask(endpoints::createTask(client, QStringLiteral("l1"), create)), json::EncodingError);
    // An identifier that cannot be one path segment.
    EXPECT_THROW(runTask(endpoints::getSpaces(client, QStringLiteral("../x"))), KSError);
    // Covers both refusals above, so it has to stay ahead of the calls below that do reach the
    // fake.
    EXPECT_EQ(fake.requestCount(), 0u);

    // One bad element spoils the whole list, before any filtering.
    fake.on("GET", "team/w1/space", FakeReply::json(R"({"spaces": [{"id": "a", "name": "ok"},
        {"id": "b", "name": 3, "archived": true}]})"));
    // A try block instead of EXPECT_THROW, because the kind of error matters as well. The bad
    // element "b" has a number for its name and is archived: filtering first would drop it and
    // hide the error, and then ADD_FAILURE reports that nothing was thrown.
    try {
        runTask(endpoints::getSpaces(client, QStringLiteral("w1")));
        ADD_FAILURE() << "a bad element was skipped";
    } catch (const KSError &error) {
        EXPECT_TRUE(error.is<KSError::Decoding>());
    }
    // Valid JSON without the expected "teams" key has to throw rather than pass for an empty list.
    fake.on("GET", "team", FakeReply::json(R"({"workspaces": []})"));
    EXPECT_THROW(runTask(endpoints::getTeams(client)), KSError);
}
