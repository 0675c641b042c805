// The selected list's details against the loopback fake over real HTTP.

#include "features/capture/ListContext.h"
#include "LoopbackClient.h"
#include "testsupport/RunTask.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

using namespace kestrik;
using namespace kestrik::test;

namespace {

// Runs ListContext loads against scripted HTTP replies and checks what a load leaves behind when
// some of its four requests fail, when those requests go out, and which changes are signalled. A
// test builds an entry, scripts the routes, starts the load and drives the returned task to its
// end with runTask. The table test makes a fresh fake for each case, while the others use the
// fixture's fake and client. Tests that hold replies open the gate before running the task,
// because it cannot end until the replies are released.
const std::vector<KSStatus> spaceStatuses{{QStringLiteral("open"), std::nullopt, std::nullopt},
                                          {QStringLiteral("closed"), std::nullopt, std::nullopt}};
const std::vector<KSStatus> listStatuses{{QStringLiteral("todo"), QStringLiteral("#aaa"), std::nullopt}};

// The ids L1 and s1 reappear in the scripted paths, so changing them here means changing the
// routes as well.
ListEntry entryWith(std::vector<KSStatus> statuses)
{
    KSList list;
    list.id = QStringLiteral("L1");
    list.name = QStringLiteral("Backlog");
    return ListEntry{QStringLiteral("w1"), QStringLiteral("s1"), QStringLiteral("Product"), std::nullopt,
                     std::nullopt, list, std::move(statuses)};
}

const FakeReply failed = FakeReply::json(R"({"err":"nope"})", 500);

class ListContextTest : public ::testing::Test
{
protected:
    // Declared before the fake so that it is destroyed after it: the held handlers keep a pointer
    // to the gate. The client comes last because its initialiser asks the fake for its address.
    ReplyGate gate;
    FakeKestrikService fake;
    std::shared_ptr<KestrikClient> client = loopbackClient(fake);

    // Runs even when an ASSERT leaves a test early, so replies still waiting at the gate cannot
    // keep the fake from stopping. Opening the gate a second time does no more than set the same
    // flag again.
    void TearDown() override { gate.open(); }
};

} // namespace

TEST_F(ListContextTest, EachRequestFailsOnItsOwn)
{
    enum class ListReply { withStatuses, withoutStatuses, emptyStatuses, fails };
    struct Case
    {
        const char *label;
        std::vector<KSStatus> entryStatuses;
        ListReply list;
        bool members;
        bool tags;
        bool fields;
        std::vector<KSStatus> statuses;
        // Expected only where the list, the members and the fields all fail. Tags arriving alone
        // do not prevent the error, and tags failing alone do not cause it.
        bool error;
    };
    const std::vector<Case> cases{
        {"everything arrives", spaceStatuses, ListReply::withStatuses, true, true, true, listStatuses, false},
        {"list without statuses", spaceStatuses, ListReply::withoutStatuses, true, true, true, spaceStatuses, false},
        {"list with empty statuses", spaceStatuses, ListReply::emptyStatuses, true, true, true, spaceStatuses, false},
        {"list fails, members arrive", spaceStatuses, ListReply::fails, true, false, false, spaceStatuses, false},
        {"list fails, fields arrive", spaceStatuses, ListReply::fails, false, false, true, spaceStatuses, false},
        {"only the tags fail", spaceStatuses, ListReply::withStatuses, true, false, true, listStatuses, false},
        {"only the tags arrive", spaceStatuses, ListReply::fails, false, true, false, spaceStatuses, true},
        {"all four fail", spaceStatuses, ListReply::fails, false, false, false, spaceStatuses, true},
        {"no statuses anywhere", {}, ListReply::withoutStatuses, true, true, true, {}, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.label);
        FakeKestrikService service;
        switch (c.list) {
        // The reply's name differs from the entry's, so the later name check would catch a load
        // that copies the reply into the entry.
        case ListReply::withStatuses:
            service.on("GET", "list/L1",
                       FakeReply::json(R"({"id":"L1","name":"Renamed","statuses":[{"status":"todo","color":"#aaa"}]})"));
            break;
        case ListReply::withoutStatuses:
            service.on("GET", "list/L1", FakeReply::json(R"({"id":"L1","name":"Backlog"})"));
            break;
        case ListReply::emptyStatuses:
            service.on("GET", "list/L1", FakeReply::json(R"({"id":"L1","name":"Backlog","statuses":[]})"));
            break;
        case ListReply::fails:
            service.on("GET", "list/L1", failed);
            break;
        }
        // The second member has no username and still counts, hence the two members expected.
        service.on("GET", "list/L1/member",
                   c.members ? FakeReply::json(R"({"members":[{"id":7,"username":"ada"},{"id":9}]})") : failed);
        service.on("GET", "space/s1/tag", c.tags ? FakeReply::json(R"({"tags":[{"name":"urgent"}]})") : failed);
        // A reply that does not decode fails like any other.
        service.on("GET", "list/L1/field",
                   c.fields ? FakeReply::json(R"({"fields":[{"id":"f1","name":"Estimate","type":"number"}]})")
                            : FakeReply::json(R"({"fields":"not an array"})"));

        ListContext context(entryWith(c.entryStatuses));
        // A new context does not hold the entry's space statuses yet. They are set first because
        // they are expected to stand after a load that brings no usable list statuses.
        context.setStatuses(context.entry().spaceStatuses);
        QSignalSpy loading(&context, &ListContext::isLoadingChanged);
        runTask(context.load(loopbackClient(service)));

        EXPECT_EQ(context.statuses(), c.statuses);
        EXPECT_EQ(context.members().size(), c.members ? 2u : 0u);
        EXPECT_EQ(context.tags().size(), c.tags ? 1u : 0u);
        EXPECT_EQ(context.fields().size(), c.fields ? 1u : 0u);
        EXPECT_EQ(context.error(),
                  c.error ? std::optional(QStringLiteral("Couldn't load list details. Check your connection."))
                          : std::nullopt);
        EXPECT_FALSE(context.isLoading());
        EXPECT_EQ(loading.count(), 2);
        EXPECT_EQ(context.entry().list.name, QStringLiteral("Backlog")) << "the entry stays as selected";
        EXPECT_EQ(service.requestCount(), 4u) << "no request is retried";
    }
}

TEST_F(ListContextTest, TheFourRequestsAreInFlightTogetherAndAppliedTogether)
{
    fake.onHandler("GET", "list/L1", gate.holding(FakeReply::json(R"({"id":"L1","name":"x","statuses":[{"status":"todo"}]})")));
    fake.onHandler("GET", "list/L1/member", gate.holding(FakeReply::json(R"({"members":[{"id":1}]})")));
    fake.onHandler("GET", "space/s1/tag", gate.holding(FakeReply::json(R"({"tags":[{"name":"t"}]})")));
    fake.onHandler("GET", "list/L1/field", gate.holding(FakeReply::json(R"({"fields":[]})")));

    ListContext context(entryWith(spaceStatuses));
    context.setStatuses(spaceStatuses);
    // The flag is checked before anything drives the task, so load() must raise it before it
    // returns.
    auto load = context.load(client);
    EXPECT_TRUE(context.isLoading());
    // No reply can leave yet, so requests sent one after another would stop at one in flight and
    // this wait would fail.
    ASSERT_TRUE(spinUntil([&] { return fake.inFlight() == 4; })) << "all four requests are sent before any reply";
    EXPECT_EQ(context.statuses(), spaceStatuses);
    EXPECT_TRUE(context.members().empty());

    gate.open();
    runTask(std::move(load));
    EXPECT_EQ(fake.maxInFlight(), 4);
    EXPECT_EQ(context.statuses().size(), 1u);
    EXPECT_EQ(context.members().size(), 1u);
    EXPECT_EQ(context.tags().size(), 1u);
    EXPECT_FALSE(context.isLoading());

    const auto paths = fake.requests();
    std::set<std::string> requested;
    for (const auto &request : paths) {
        requested.insert(request.path);
    }
    EXPECT_EQ(requested, (std::set<std::string>{"/api/v2/list/L1", "/api/v2/list/L1/member", "/api/v2/space/s1/tag",
                                                "/api/v2/list/L1/field"}));
}

TEST_F(ListContextTest, AssigningEqualValuesAnnouncesNothing)
{
    ListContext context(entryWith(spaceStatuses));
    QSignalSpy statuses(&context, &ListContext::statusesChanged);
    // The first call goes from no statuses to two and signals; the second assigns an equal value
    // and does not.
    context.setStatuses(spaceStatuses);
    context.setStatuses(spaceStatuses);
    EXPECT_EQ(statuses.count(), 1);

    fake.on("GET", "list/L1", FakeReply::json(R"({"id":"L1","name":"x"})"));
    fake.on("GET", "list/L1/member", FakeReply::json(R"({"members":[]})"));
    fake.on("GET", "space/s1/tag", FakeReply::json(R"({"tags":[]})"));
    fake.on("GET", "list/L1/field", FakeReply::json(R"({"fields":[]})"));
    // The empty lists in the replies match what a new context holds, so a load that succeeds still
    // signals neither members nor error.
    QSignalSpy members(&context, &ListContext::membersChanged);
    QSignalSpy error(&context, &ListContext::errorChanged);
    runTask(context.load(client));
    EXPECT_EQ(statuses.count(), 1) << "the space statuses stand and are not announced again";
    EXPECT_EQ(members.count(), 0);
    EXPECT_EQ(error.count(), 0);
}

TEST_F(ListContextTest, AContextDestroyedDuringItsLoadIsLeftAlone)
{
    fake.onAnything(gate.holding(FakeReply::json("{}", 404)));
    auto context = std::make_unique<ListContext>(entryWith(spaceStatuses));
    auto load = context->load(client);
    ASSERT_TRUE(spinUntil([&] { return fake.inFlight() == 4; }));
    // Destroyed while all four replies are held, so they can only arrive after the context is
    // gone. The test owns the task, which must still finish without touching the context; reaching
    // the end is the whole check.
    context.reset();
    gate.open();
    runTask(std::move(load));
}
