// The service client over real HTTP against the loopback fake.

#include "api/KestrikClient.h"
#include "api/TransportError.h"
#include "auth/StaticTokenAuth.h"
#include "testsupport/FakeKestrikService.h"
#include "testsupport/FakeSleeper.h"
#include "testsupport/PackedBodies.h"
#include "testsupport/RunTask.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QThread>
#include <QTimer>

#include <functional>

using namespace kestrik;
using namespace kestrik::test;
using namespace std::chrono_literals;

namespace {

struct Thing
{
    std::int64_t id = 0;
    QString name;
    std::optional<QString> note;

    static Thing fromJson(const json::Json &j)
    {
        return {json::required<std::int64_t>(j, "id"), json::required<QString>(j, "name"),
                json::optional<QString>(j, "note")};
    }
    json::Json toJson() const
    {
        json::Json j = json::Json::object();
        json::put(j, "name", name);
        json::put(j, "id", id);
        json::put(j, "note", note);
        return j;
    }
    bool operator==(const Thing &) const = default;
};

// Letters that don't compress away and that the decoder refuses at once.
QByteArray incompressibleLetters(std::size_t size)
{
    QByteArray bytes(qsizetype(size), Qt::Uninitialized);
    std::uint32_t state = 12345;
    for (char &c : bytes) {
        state = state * 1664525u + 1013904223u;
        c = char('a' + (state >> 24) % 26);
    }
    return bytes;
}

// Holds the thread up for a moment over every event it filters.
class SlowEvents : public QObject
{
public:
    bool eventFilter(QObject *, QEvent *) override
    {
        QElapsedTimer spent;
        spent.start();
        while (!spent.hasExpired(1)) {
        }
        return false;
    }
};

class NoToken final : public AuthProvider
{
public:
    std::optional<QString> authorizationValue() const override { return std::nullopt; }
};

class KestrikClientTest : public ::testing::Test
{
protected:
    FakeKestrikService fake;
    std::shared_ptr<FakeSleeper> sleeper = std::make_shared<FakeSleeper>();
    std::shared_ptr<HttpSession> session = std::make_shared<HttpSession>();

    std::shared_ptr<KestrikClient> client(std::shared_ptr<AuthProvider> auth = std::make_shared<StaticTokenAuth>(
                                              QStringLiteral("ks_secret token")),
                                          std::chrono::milliseconds timeout = 60s)
    {
        KestrikClient::Options options;
        options.sleeper = sleeper;
        options.requestTimeout = timeout;
        return KestrikClient::create(std::move(auth), session, session, fake.apiRoot(), options);
    }

    // Runs a GET of Thing and gives the KSError it fails with.
    KSError failureOfGet(const std::shared_ptr<KestrikClient> &c, ApiPath path = ApiPath(QStringLiteral("thing")))
    {
        try {
            runTask(c->get<Thing>(std::move(path)));
        } catch (const KSError &error) {
            return error;
        }
        ADD_FAILURE() << "the call succeeded";
        return KSError::invalidResponse();
    }
};

} // namespace

TEST_F(KestrikClientTest, GetSendsTokenVerbatimAndDecodesTheRecord)
{
    fake.on("GET", "team/42/space", FakeReply::json(R"({"id": 7, "name": "Ünïcode", "extra": [1, 2]})"));
    const Thing thing = runTask(client()->get<Thing>(ApiPath(QStringLiteral("team")).id(QStringLiteral("42")).add(QStringLiteral("space"))));

    EXPECT_EQ(thing, (Thing{7, QStringLiteral("Ünïcode"), std::nullopt}));
    const auto requests = fake.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].method, "GET");
    EXPECT_EQ(requests[0].target, "/api/v2/team/42/space");
    EXPECT_EQ(requests[0].header("Authorization"), "ks_secret token");
    EXPECT_FALSE(requests[0].header("Content-Type"));
    EXPECT_TRUE(requests[0].body.empty());
}

TEST_F(KestrikClientTest, QueryKeepsOrderAndRepeatedNamesAndEscapesValues)
{
    fake.on("GET", "team/1/task", FakeReply::json(R"({"id": 1, "name": "x"})"));
    runTask(client()->get<Thing>(ApiPath(QStringLiteral("team/1/task")),
                                 {{QStringLiteral("page"), QStringLiteral("3")},
                                  {QStringLiteral("statuses[]"), QStringLiteral("to do")},
                                  {QStringLiteral("statuses[]"), QStringLiteral("a+b&c=d")},
                                  {QStringLiteral("name"), QStringLiteral("Grüße")}}));
    const auto request = fake.requests().at(0);
    const std::vector<std::pair<std::string, std::string>> expected = {
        {"page", "3"}, {"statuses[]", "to do"}, {"statuses[]", "a+b&c=d"}, {"name", "Grüße"}};
    EXPECT_EQ(request.queryItems, expected);
    EXPECT_EQ(request.rawQuery.find('+'), std::string::npos) << request.rawQuery;
}

TEST_F(KestrikClientTest, EmptyQueryLeavesNoQuestionMark)
{
    fake.on("GET", "user", FakeReply::json(R"({"id": 1, "name": "x"})"));
    runTask(client()->get<Thing>(ApiPath(QStringLiteral("user")), {}));
    EXPECT_EQ(fake.requests().at(0).target, "/api/v2/user");
}

TEST_F(KestrikClientTest, IdentifiersAreEscapedAsOneSegment)
{
    fake.on("GET", "list/a b%c?d#e/task", FakeReply::json(R"({"id": 1, "name": "x"})"));
    runTask(client()->get<Thing>(ApiPath(QStringLiteral("list")).id(QStringLiteral("a b%c?d#e")).add(QStringLiteral("task"))));
    EXPECT_EQ(fake.requests().at(0).target, "/api/v2/list/a%20b%25c%3Fd%23e/task");
}

TEST_F(KestrikClientTest, PostAndPutSendCompactSortedJson)
{
    fake.on("POST", "list/9/task", FakeReply::json(R"({"id": 5, "name": "made"})"));
    fake.on("PUT", "task/5", FakeReply::json(R"({"id": 5, "name": "changed"})"));
    const Thing body{12, QStringLiteral("Say \"hi\"\n"), QStringLiteral("n")};

    EXPECT_EQ(runTask(client()->post<Thing>(ApiPath(QStringLiteral("list")).id(QStringLiteral("9")).add(QStringLiteral("task")), body)).name,
              QStringLiteral("made"));
    EXPECT_EQ(runTask(client()->put<Thing>(ApiPath(QStringLiteral("task")).id(QStringLiteral("5")), body)).name,
              QStringLiteral("changed"));

    for (const auto &request : fake.requests()) {
        EXPECT_EQ(request.body, R"({"id":12,"name":"Say \"hi\"\n","note":"n"})");
        EXPECT_EQ(request.header("Content-Type"), "application/json");
        EXPECT_TRUE(request.rawQuery.empty());
    }
}

namespace {
struct NonFinite
{
    static NonFinite fromJson(const json::Json &) { return {}; }
    json::Json toJson() const { return json::Json{{"value", std::numeric_limits<double>::infinity()}}; }
};
} // namespace

// The token is asked for first: without one, a call fails as not signed in whatever else
// is wrong with it.
TEST_F(KestrikClientTest, WithoutTokenNothingIsSent)
{
    const auto c = client(std::make_shared<NoToken>());
    const auto notSignedIn = [](auto call) {
        try {
            runTask(call());
        } catch (const KSError &error) {
            return error.is<KSError::NotAuthenticated>();
        } catch (...) {
        }
        return false;
    };
    EXPECT_TRUE(notSignedIn([&] { return c->get<Thing>(ApiPath(QStringLiteral("x"))); }));
    EXPECT_TRUE(notSignedIn([&] { return c->post<Thing>(ApiPath(QStringLiteral("x")), Thing{}); }));
    EXPECT_TRUE(notSignedIn([&] { return c->put<Thing>(ApiPath(QStringLiteral("x")), Thing{}); }));
    EXPECT_TRUE(notSignedIn([&] { return c->post<Thing>(ApiPath(QStringLiteral("x")), NonFinite{}); }))
        << "a body that cannot be encoded";
    EXPECT_TRUE(notSignedIn([&] { return c->get<Thing>(ApiPath(QStringLiteral("task")).id(QStringLiteral(".."))); }))
        << "an identifier that cannot be sent";
    EXPECT_EQ(fake.requestCount(), 0u);
    EXPECT_EQ(KSError::notAuthenticated().errorDescription(),
              QStringLiteral("You're not signed in. Add your Kestrik API token in Settings."));
}

// A token holding a line break would reach the wire as a header of its own.
TEST_F(KestrikClientTest, ATokenThatWouldWriteHeadersOfItsOwnIsNoToken)
{
    fake.on("GET", "thing", FakeReply::json(R"({"id": 1, "name": "x"})"));
    for (const QString &token : {QStringLiteral("ks_abc\r\nX-Injected: yes"), QStringLiteral("ks_abc\nX-Injected: yes"),
                                 QStringLiteral("ks_abc\rX"), QString::fromUtf8("ks_abc\0X", 8)}) {
        SCOPED_TRACE(token.toStdString());
        EXPECT_TRUE(failureOfGet(client(std::make_shared<StaticTokenAuth>(token))).is<KSError::NotAuthenticated>());
    }
    EXPECT_EQ(fake.requestCount(), 0u);
}

TEST_F(KestrikClientTest, AnUnsendableIdentifierIsRefusedBeforeAnythingIsSent)
{
    for (const QString &id : {QString(), QStringLiteral("."), QStringLiteral(".."), QStringLiteral("a/b")}) {
        SCOPED_TRACE(id.toStdString());
        const KSError error = failureOfGet(client(), ApiPath(QStringLiteral("task")).id(id));
        const auto *server = error.as<KSError::Server>();
        ASSERT_TRUE(server);
        EXPECT_EQ(server->message, QStringLiteral("Invalid Kestrik identifier."));
        EXPECT_FALSE(server->statusCode);
    }
    EXPECT_EQ(fake.requestCount(), 0u);
}

// Replies that are not what the caller asked for each end in one clear error.
TEST_F(KestrikClientTest, StatusAndBodyMapping)
{
    struct Case
    {
        const char *name;
        FakeReply reply;
        KSError expected;
        QString text;
    };
    const QString rejected = QStringLiteral("Kestrik rejected the API token. Check it in Settings.");
    const QString unexpected = QStringLiteral("Unexpected response from Kestrik.");
    const std::vector<Case> cases = {
        {"401 with err", FakeReply::json(R"({"err":"Token expired","ECODE":"OAUTH_019"})", 401),
         KSError::unauthorized(QStringLiteral("Token expired")), QStringLiteral("Token expired")},
        {"401 empty body", FakeReply::json("", 401), KSError::unauthorized(rejected), rejected},
        {"401 html", FakeReply::json("<html>nope</html>", 401), KSError::unauthorized(rejected), rejected},
        {"401 empty err", FakeReply::json(R"({"err":""})", 401), KSError::unauthorized(QString()), rejected},
        {"401 err of another type", FakeReply::json(R"({"err":5})", 401), KSError::unauthorized(rejected), rejected},
        {"404 with err", FakeReply::json(R"({"err":"List not found"})", 404),
         KSError::server(std::nullopt, QStringLiteral("List not found"), 404), QStringLiteral("List not found")},
        {"500 html page", FakeReply::json("<html><body>Bad gateway</body></html>", 500),
         KSError::server(std::nullopt, QStringLiteral("Kestrik error (HTTP 500)"), 500),
         QStringLiteral("Kestrik error (HTTP 500)")},
        {"503 with both", FakeReply::json(R"({"err":"Down","ECODE":"SYS_1"})", 503),
         KSError::server(QStringLiteral("SYS_1"), QStringLiteral("Down"), 503), QStringLiteral("Down")},
        {"400 storage limit", FakeReply::json(R"({"err":"Full","ECODE":"GBUSED_005"})", 400),
         KSError::storageLimitExceeded(),
         QStringLiteral("Your Kestrik workspace storage limit has been reached. Upgrade your plan or free up space, "
                        "then try again.")},
        {"lower-case ecode is no code", FakeReply::json(R"({"err":"Full","ecode":"GBUSED_005"})", 400),
         KSError::server(std::nullopt, QStringLiteral("Full"), 400), QStringLiteral("Full")},
        {"2xx missing member", FakeReply::json(R"({"id": 1})"), KSError::decoding({}), unexpected},
        {"2xx wrong type", FakeReply::json(R"({"id": "1", "name": "x"})"), KSError::decoding({}), unexpected},
        {"2xx truncated json", FakeReply::json(R"({"id": 1, "na)"), KSError::decoding({}), unexpected},
        {"2xx html", FakeReply::json("<!doctype html>"), KSError::decoding({}), unexpected},
        {"2xx empty", FakeReply::json(""), KSError::decoding({}), unexpected},
        {"2xx fractional id", FakeReply::json(R"({"id": 1.5, "name": "x"})"), KSError::decoding({}), unexpected},
    };
    const auto c = client();
    for (const Case &tc : cases) {
        SCOPED_TRACE(tc.name);
        fake.on("GET", "thing", tc.reply);
        const KSError error = failureOfGet(c);
        if (tc.expected.is<KSError::Decoding>()) {
            EXPECT_TRUE(error.is<KSError::Decoding>());
        } else {
            EXPECT_EQ(error, tc.expected);
        }
        EXPECT_EQ(error.errorDescription(), tc.text);
    }
    EXPECT_EQ(fake.requestCount(), cases.size()) << "no status is retried";
}

TEST_F(KestrikClientTest, RateLimitWaitsOnceAndResendsTheSameRequest)
{
    fake.onSequence("POST", "thing", {FakeReply::json("{}", 429).withHeader("Retry-After", "5"),
                                      FakeReply::json(R"({"id": 1, "name": "ok"})")});
    const Thing thing = runTask(client()->post<Thing>(ApiPath(QStringLiteral("thing")), Thing{3, QStringLiteral("b"), std::nullopt}));
    EXPECT_EQ(thing.name, QStringLiteral("ok"));
    EXPECT_EQ(sleeper->waitSeconds(), std::vector<double>{5.0});
    const auto requests = fake.requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].body, requests[1].body);
    EXPECT_EQ(requests[0].header("Authorization"), requests[1].header("Authorization"));
}

TEST_F(KestrikClientTest, RateLimitWaitFollowsTheHint)
{
    struct Case
    {
        std::optional<std::string> header;
        double wait;
    };
    const std::vector<Case> cases = {
        {"600", 120.0}, {"0.5", 0.5}, {std::nullopt, 2.0}, {"0", 2.0},  {"-3", 2.0},
        {"abc", 2.0},   {"nan", 2.0}, {"Sun, 06 Nov 1994 08:49:37 GMT", 2.0},
    };
    const auto c = client();
    for (const Case &tc : cases) {
        SCOPED_TRACE(tc.header.value_or("(none)"));
        sleeper->waits.clear();
        FakeReply limited = FakeReply::json("{}", 429);
        if (tc.header) {
            limited.withHeader("Retry-After", *tc.header);
        }
        fake.onSequence("GET", "thing", {limited, FakeReply::json(R"({"id": 1, "name": "ok"})")});
        runTask(c->get<Thing>(ApiPath(QStringLiteral("thing"))));
        ASSERT_EQ(sleeper->waits.size(), 1u);
        EXPECT_DOUBLE_EQ(sleeper->waitSeconds()[0], tc.wait);
    }
}

TEST_F(KestrikClientTest, SecondRateLimitFailsWithItsOwnHintAndNoThirdRequest)
{
    fake.onSequence("GET", "thing", {FakeReply::json("", 429).withHeader("Retry-After", "1"),
                                     FakeReply::json("", 429).withHeader("Retry-After", "7.5"),
                                     FakeReply::json(R"({"id": 1, "name": "never"})")});
    EXPECT_EQ(failureOfGet(client()), KSError::rateLimited(7.5));
    EXPECT_EQ(fake.requestCount(), 2u);

    fake.clearRecords();
    fake.onSequence("GET", "thing", {FakeReply::json("", 429), FakeReply::json("", 500)});
    EXPECT_EQ(failureOfGet(client()), KSError::server(std::nullopt, QStringLiteral("Kestrik error (HTTP 500)"), 500));
}

TEST_F(KestrikClientTest, CancellingDuringTheRateLimitWaitEndsWithCancellation)
{
    fake.onSequence("GET", "thing", {FakeReply::json("", 429), FakeReply::json(R"({"id": 1, "name": "x"})")});
    sleeper->hold = true;
    CancellationToken token;
    QObject::connect(sleeper.get(), &FakeSleeper::holding, [token] { token.cancel(); });
    EXPECT_THROW(runTask(client()->get<Thing>(ApiPath(QStringLiteral("thing")), {}, token)), CancelledError);
    EXPECT_EQ(fake.requestCount(), 1u);
}

TEST_F(KestrikClientTest, CancellingAPendingReplyIsANetworkCancellation)
{
    fake.on("GET", "thing", [] {
        FakeReply r = FakeReply::json(R"({"id": 1, "name": "x"})");
        r.delay = 5s;
        return r;
    }());
    CancellationToken token;
    QTimer::singleShot(100ms, [token] { token.cancel(); });
    try {
        runTask(client()->get<Thing>(ApiPath(QStringLiteral("thing")), {}, token));
        FAIL() << "not cancelled";
    } catch (const KSError &error) {
        const auto *network = error.as<KSError::Network>();
        ASSERT_TRUE(network);
        EXPECT_TRUE(network->error.isCancellation());
        EXPECT_FALSE(network->error.isTimeout());
    }
}

TEST_F(KestrikClientTest, AReplyThatNeverComesTimesOutAsATimeout)
{
    fake.on("GET", "thing", [] {
        FakeReply r = FakeReply::json(R"({"id": 1, "name": "x"})");
        r.delay = 10s;
        return r;
    }());
    const KSError error = failureOfGet(client(std::make_shared<StaticTokenAuth>(QStringLiteral("t")), 200ms));
    const auto *network = error.as<KSError::Network>();
    ASSERT_TRUE(network);
    EXPECT_TRUE(network->error.isTimeout());
    EXPECT_EQ(error.errorDescription(), QStringLiteral("Couldn't reach Kestrik. Check your connection."));
    EXPECT_EQ(fake.requestCount(), 1u) << "a transport failure is not retried";
}

TEST_F(KestrikClientTest, TransportFailuresAreNetworkErrors)
{
    // The connection drops half-way through the body, sent as it is or compressed.
    for (const bool compressed : {false, true}) {
        SCOPED_TRACE(compressed ? "compressed" : "plain");
        const QByteArray record = R"({"id": 1, "name": "a fairly long name to cut", "note": ")"
                                  + incompressibleLetters(64 * 1024) + "\"}";
        FakeReply cut = FakeReply::json(record.toStdString());
        if (compressed) {
            cut.body = qCompress(record).mid(4).toStdString(); // a zlib stream, without Qt's length prefix
            cut.withHeader("Content-Encoding", "deflate");
        }
        cut.dropAfterBytes = cut.body.size() / 2;
        fake.on("GET", "thing", cut);
        const KSError error = failureOfGet(client());
        EXPECT_TRUE(error.is<KSError::Network>()) << error.errorDescription().toStdString();
    }

    // Nobody listens any more.
    const QUrl root = fake.apiRoot();
    fake.stop();
    KestrikClient::Options options;
    options.sleeper = sleeper;
    const auto closed = KestrikClient::create(std::make_shared<StaticTokenAuth>(QStringLiteral("t")), session, session, root, options);
    EXPECT_TRUE(failureOfGet(closed).is<KSError::Network>());
}

// Every packed reply Qt's own decoder read is read: a gzip or zlib stream, a bare deflate
// stream (which some servers send as "deflate", and some as "gzip"), or several streams one
// after another. What follows a stream's end and is not a stream of its own was refused, and
// still is, as a reply that cannot be unpacked; a stream that stops mid-way is a reply cut
// short, like one whose connection closes mid-body.
TEST_F(KestrikClientTest, PackedRepliesAreReadAsTheHttpStackReadThem)
{
    const QByteArray record = R"({"id": 7, "name": "packed", "note": "read whole, in however many streams"})";
    const QByteArray front = record.left(30);
    const QByteArray back = record.mid(30);
    const auto pack = [](const QByteArray &text, Packing packing) { return packed(text, packing); };
    struct Case
    {
        const char *name;
        const char *coding;
        QByteArray body;
        bool read; // else the call fails as a network error
    };
    const std::vector<Case> cases = {
        {"gzip", "gzip", pack(record, Packing::Gzip), true},
        {"x-gzip", "x-gzip", pack(record, Packing::Gzip), true},
        {"deflate as a zlib stream", "deflate", pack(record, Packing::Zlib), true},
        {"deflate as a bare stream", "deflate", pack(record, Packing::BareDeflate), true},
        {"gzip as a bare deflate stream", "gzip", pack(record, Packing::BareDeflate), true},
        {"gzip as a zlib stream", "gzip", pack(record, Packing::Zlib), true},
        {"gzip in two members", "gzip", pack(front, Packing::Gzip) + pack(back, Packing::Gzip), true},
        {"gzip in three members, one empty", "gzip",
         pack(front, Packing::Gzip) + pack({}, Packing::Gzip) + pack(back, Packing::Gzip), true},
        {"deflate in two zlib streams", "deflate", pack(front, Packing::Zlib) + pack(back, Packing::Zlib), true},
        {"a bare stream, then a gzip member", "deflate",
         pack(front, Packing::BareDeflate) + pack(back, Packing::Gzip), true},
        {"gzip, then other bytes", "gzip", pack(record, Packing::Gzip) + "junk", false},
        {"gzip, then a line end", "gzip", pack(record, Packing::Gzip) + "\r\n", false},
        {"gzip, then zero bytes", "gzip", pack(record, Packing::Gzip) + QByteArray(8, '\0'), false},
        {"deflate, then other bytes", "deflate", pack(record, Packing::Zlib) + "junk", false},
        {"a bare stream, then other bytes", "deflate", pack(record, Packing::BareDeflate) + "junk", false},
        {"gzip whose second member stops mid-way", "gzip",
         pack(front, Packing::Gzip) + pack(back, Packing::Gzip).chopped(9), false},
    };
    const auto c = client();
    for (const Case &tc : cases) {
        SCOPED_TRACE(tc.name);
        FakeReply reply = FakeReply::json(tc.body.toStdString()).withHeader("Content-Encoding", tc.coding);
        reply.contentType = "application/json; charset=utf-8"; // one the fake does not pack again
        fake.on("GET", "thing", reply);
        try {
            const Thing thing = runTask(c->get<Thing>(ApiPath(QStringLiteral("thing"))));
            EXPECT_TRUE(tc.read) << "read as " << thing.name.toStdString();
            EXPECT_EQ(thing, (Thing{7, QStringLiteral("packed"), QStringLiteral("read whole, in however many streams")}));
        } catch (const KSError &error) {
            EXPECT_FALSE(tc.read) << error.errorDescription().toStdString();
            const auto *network = error.as<KSError::Network>();
            EXPECT_TRUE(network) << error.errorDescription().toStdString();
        }
    }

    // An error reply's body is unpacked alike.
    FakeReply refused = FakeReply::json(pack(R"({"err":"Token expired"})", Packing::BareDeflate).toStdString(), 401)
                            .withHeader("Content-Encoding", "deflate");
    refused.contentType = "application/json; charset=utf-8";
    fake.on("GET", "thing", refused);
    EXPECT_EQ(failureOfGet(c), KSError::unauthorized(QStringLiteral("Token expired")));
}

// A packed reply that never ends is cut off once its bytes as sent pass the cap, even when
// they unpack to nothing: its bytes keep coming, so the idle limit never ends it.
TEST_F(KestrikClientTest, AnEndlessPackedReplyIsCutOffAtTheCap)
{
    const QByteArray emptyMember = packed({}, Packing::Gzip);
    QByteArray members;
    while (members.size() < 64 * 1024) {
        members += emptyMember;
    }
    FakeReply endless;
    endless.contentType = "application/octet-stream";
    endless.body = members.toStdString();
    endless.endless = true;
    endless.withHeader("Content-Encoding", "gzip");
    // Should the transfer run on, the whole request ends at this limit, well before the test's.
    const auto limited = std::make_shared<HttpSession>(HttpSessionConfiguration{60s, 30s, {}});
    KestrikClient::Options options;
    options.sleeper = sleeper;
    const auto c = KestrikClient::create(std::make_shared<StaticTokenAuth>(QStringLiteral("t")), limited, limited,
                                         fake.apiRoot(), options);
    const auto cap = std::size_t(HttpSession::maximumReplyBody);
    for (const char *method : {"GET", "POST"}) {
        SCOPED_TRACE(method);
        fake.on(method, "thing", endless);
        const std::size_t sentBefore = fake.endlessBytesSent();
        try {
            if (std::string(method) == "GET") {
                runTask(c->get<Thing>(ApiPath(QStringLiteral("thing"))));
            } else {
                runTask(c->post<Thing>(ApiPath(QStringLiteral("thing")), Thing{1, QStringLiteral("a"), {}}));
            }
            ADD_FAILURE() << "the call succeeded";
        } catch (const KSError &error) {
            const auto *network = error.as<KSError::Network>();
            ASSERT_TRUE(network) << error.errorDescription().toStdString();
            EXPECT_EQ(network->error, TransportError::replyTooLarge()) << network->error.errorDescription().toStdString();
        }
        EXPECT_LT(fake.endlessBytesSent() - sentBefore, 2 * cap);
    }
}

// A create or an update answered with a packed body, asked for or packed unasked by a proxy on
// the way, is read: never taken for an unexpected response, which the user would answer by
// sending the task again.
TEST_F(KestrikClientTest, APackedReplyToACreateOrAnUpdateIsRead)
{
    const QByteArray made = R"({"id": 5, "name": "made"})";
    struct Case
    {
        const char *name;
        std::optional<Packing> packing; // none: sent as it is, for the fake to pack when asked
        const char *coding;
    };
    const std::vector<Case> cases = {
        {"packed by the server as asked", std::nullopt, ""},
        {"gzip", Packing::Gzip, "gzip"},
        {"deflate as a zlib stream", Packing::Zlib, "deflate"},
        {"deflate as a bare stream", Packing::BareDeflate, "deflate"},
    };
    const ApiPath create = ApiPath(QStringLiteral("list")).id(QStringLiteral("9")).add(QStringLiteral("task"));
    const ApiPath update = ApiPath(QStringLiteral("task")).id(QStringLiteral("5"));
    const auto c = client();
    for (const Case &tc : cases) {
        SCOPED_TRACE(tc.name);
        fake.clearRecords();
        FakeReply reply = FakeReply::json(made.toStdString());
        if (tc.packing) {
            reply.body = packed(made, *tc.packing).toStdString();
            reply.withHeader("Content-Encoding", tc.coding);
            reply.contentType = "application/json; charset=utf-8"; // one the fake does not pack again
        }
        fake.on("POST", "list/9/task", reply);
        fake.on("PUT", "task/5", reply);
        try {
            const Thing sent{1, QStringLiteral("new"), {}};
            const Thing made{5, QStringLiteral("made"), {}};
            EXPECT_EQ(runTask(c->post<Thing>(create, sent)), made);
            EXPECT_EQ(runTask(c->put<Thing>(update, sent)), made);
        } catch (const KSError &error) {
            ADD_FAILURE() << error.errorDescription().toStdString();
        }
        const auto creates = fake.requestsTo("POST", "list/9/task");
        ASSERT_EQ(creates.size(), 1u);
        EXPECT_EQ(creates[0].header("Accept-Encoding"), "gzip, deflate");
        EXPECT_EQ(fake.requestsTo("PUT", "task/5").size(), 1u);
    }
}

// The service may have acted on a create or an update when the connection ends before
// any byte of its reply: the request goes out once, and the caller hears of a lost
// connection, whether the connection was closed or reset.
TEST_F(KestrikClientTest, ARequestThatChangesSomethingIsSentOnceWhenItsConnectionEndsWithoutAReply)
{
    const ApiPath create = ApiPath(QStringLiteral("list")).id(QStringLiteral("9")).add(QStringLiteral("task"));
    const ApiPath update = ApiPath(QStringLiteral("task")).id(QStringLiteral("5"));
    for (const Hangup how : {Hangup::Close, Hangup::Reset}) {
        SCOPED_TRACE(how == Hangup::Close ? "closed" : "reset");
        fake.clearRecords();
        fake.on("POST", "list/9/task", FakeReply::hangingUp(how));
        fake.on("PUT", "task/5", FakeReply::hangingUp(how));
        for (const bool isCreate : {true, false}) {
            try {
                if (isCreate) {
                    runTask(client()->post<Thing>(create, Thing{1, QStringLiteral("once"), std::nullopt}));
                } else {
                    runTask(client()->put<Thing>(update, Thing{1, QStringLiteral("once"), std::nullopt}));
                }
                ADD_FAILURE() << "the call succeeded";
            } catch (const KSError &error) {
                const auto *network = error.as<KSError::Network>();
                ASSERT_TRUE(network) << error.errorDescription().toStdString();
                EXPECT_EQ(error.errorDescription(), QStringLiteral("Couldn't reach Kestrik. Check your connection."));
            }
        }
        // Each was recorded before its connection ended, so any resend is counted by now.
        EXPECT_EQ(fake.requestsTo("POST", "list/9/task").size(), 1u);
        EXPECT_EQ(fake.requestsTo("PUT", "task/5").size(), 1u);
    }
}

TEST_F(KestrikClientTest, RedirectToAnotherOriginIsNotFollowed)
{
    FakeKestrikService elsewhere;
    elsewhere.on("GET", "thing", FakeReply::json(R"({"id": 1, "name": "stolen"})"));
    fake.on("GET", "thing", FakeReply::json("", 302).withHeader("Location", elsewhere.apiRoot().toString().toStdString() + "/thing"));

    EXPECT_EQ(failureOfGet(client()), KSError::server(std::nullopt, QStringLiteral("Kestrik error (HTTP 302)"), 302));
    EXPECT_EQ(elsewhere.requestCount(), 0u) << "the token must not reach another origin";
}

TEST_F(KestrikClientTest, RedirectWithinTheSameOriginIsFollowed)
{
    fake.on("GET", "old", FakeReply::json("", 301).withHeader("Location", "/api/v2/new"));
    fake.on("GET", "new", FakeReply::json(R"({"id": 2, "name": "moved"})"));
    EXPECT_EQ(runTask(client()->get<Thing>(ApiPath(QStringLiteral("old")))).name, QStringLiteral("moved"));
}

TEST_F(KestrikClientTest, NonFiniteBodyFailsBeforeSending)
{
    EXPECT_THROW(runTask(client()->post<Thing>(ApiPath(QStringLiteral("thing")), NonFinite{})), json::EncodingError);
    EXPECT_EQ(fake.requestCount(), 0u);
}

// Every reply is held to one size, whatever its framing; a larger one is not waited for
// again.
TEST_F(KestrikClientTest, EveryReplyBodyIsCappedAndNotRetried)
{
    // Bytes that don't compress away and that the decoder refuses at once: a body of
    // exactly the cap reaches it, one byte more never does. Compressed, the cap holds for
    // the body as it comes out of decompression.
    const auto reply = [](std::size_t size, bool compressed) {
        const QByteArray bytes = incompressibleLetters(size);
        FakeReply r;
        r.contentType = "application/octet-stream";
        if (compressed) {
            r.body = qCompress(bytes).mid(4).toStdString(); // a zlib stream, without Qt's length prefix
            r.withHeader("Content-Encoding", "deflate");
        } else {
            r.body = bytes.toStdString();
        }
        return r;
    };
    const auto cap = std::size_t(HttpSession::maximumReplyBody);
    // Both roads: Qt for a GET, libcurl for a create.
    const auto failure = [this](const char *method) {
        if (std::string(method) == "GET") {
            return failureOfGet(client());
        }
        try {
            runTask(client()->post<Thing>(ApiPath(QStringLiteral("thing")), Thing{1, QStringLiteral("a"), {}}));
        } catch (const KSError &error) {
            return error;
        }
        ADD_FAILURE() << "the call succeeded";
        return KSError::invalidResponse();
    };
    for (const char *method : {"GET", "POST"}) {
        for (const bool compressed : {false, true}) {
            SCOPED_TRACE(std::string(method) + (compressed ? " compressed" : " plain"));
            fake.on(method, "thing", reply(cap, compressed));
            const KSError atTheCap = failure(method);
            EXPECT_TRUE(atTheCap.is<KSError::Decoding>()) << "a reply of exactly the cap: " << atTheCap.errorDescription().toStdString();

            fake.clearRecords();
            fake.on(method, "thing", reply(cap + 1, compressed));
            const KSError error = failure(method);
            const auto *network = error.as<KSError::Network>();
            ASSERT_TRUE(network) << error.errorDescription().toStdString();
            EXPECT_EQ(network->error, TransportError::replyTooLarge());
            EXPECT_EQ(fake.requestCount(), 1u);
        }
    }
}

// A reply whose body never ends is cut off as soon as it passes the cap, whichever way its
// request went: the transfer stops there, instead of running on until a time-out while the
// body piles up in memory.
TEST_F(KestrikClientTest, AnEndlessReplyIsCutOffAtTheCap)
{
    // Sent as it is: what the server sends is what the client holds.
    FakeReply endless;
    endless.contentType = "application/octet-stream";
    endless.body = incompressibleLetters(64 * 1024).toStdString();
    endless.endless = true;
    const auto cap = std::size_t(HttpSession::maximumReplyBody);
    // Should the transfer run on, it ends at the idle time-out, well before the test's limit.
    const auto endingClient = [this] {
        return client(std::make_shared<StaticTokenAuth>(QStringLiteral("ks_secret token")), 20s);
    };
    const auto failureOfPost = [&] {
        try {
            runTask(endingClient()->post<Thing>(ApiPath(QStringLiteral("thing")), Thing{1, QStringLiteral("a"), {}}));
        } catch (const KSError &error) {
            return error;
        }
        ADD_FAILURE() << "the call succeeded";
        return KSError::invalidResponse();
    };
    const std::vector<std::pair<std::string, std::function<KSError()>>> cases = {
        {"GET", [&] { return failureOfGet(endingClient()); }},
        {"POST", failureOfPost},
    };
    // The main thread takes its time over every event, as a busy debug build does while it
    // lays out and draws, so the network thread runs ahead of it: the reply must not grow
    // meanwhile.
    SlowEvents slowEvents;
    QCoreApplication::instance()->installEventFilter(&slowEvents);
    for (const auto &[method, call] : cases) {
        SCOPED_TRACE(method);
        fake.on(method, "thing", endless);
        const std::size_t sentBefore = fake.endlessBytesSent();
        const KSError error = call();
        const auto *network = error.as<KSError::Network>();
        ASSERT_TRUE(network) << error.errorDescription().toStdString();
        EXPECT_EQ(network->error, TransportError::replyTooLarge());
        // What the cap, a read buffer and the two ends' socket buffers can hold, at most.
        EXPECT_LT(fake.endlessBytesSent() - sentBefore, 2 * cap);
    }
}

// A reply nested deeper than any record of the service is refused as an invalid response
// while it is parsed, before it can take memory in proportion to its size.
TEST_F(KestrikClientTest, AReplyNestedTooDeeplyIsAnInvalidResponse)
{
    FakeReply deep = FakeReply::json(std::string(2 * 1024 * 1024, '[') + std::string(2 * 1024 * 1024, ']'));
    fake.on("GET", "thing", deep);
    const KSError error = failureOfGet(client());
    EXPECT_TRUE(error.is<KSError::InvalidResponse>()) << error.errorDescription().toStdString();
    EXPECT_EQ(error.errorDescription(), QStringLiteral("Unexpected response from Kestrik."));
}

// A reply holding more values than any reply of the service, "[{},{},…]", is refused as an
// invalid response while it is parsed, before it builds a value for each. An error reply's
// body is bounded alike: one that holds too many values names no error code.
TEST_F(KestrikClientTest, AReplyOfTooManyValuesIsAnInvalidResponse)
{
    std::string objects = "[{}";
    for (std::size_t i = 1; i < json::maximumValueCount; ++i) {
        objects += ",{}";
    }
    objects += "]";
    fake.on("GET", "thing", FakeReply::json(objects));
    const KSError error = failureOfGet(client());
    EXPECT_TRUE(error.is<KSError::InvalidResponse>()) << error.errorDescription().toStdString();
    EXPECT_EQ(error.errorDescription(), QStringLiteral("Unexpected response from Kestrik."));

    fake.on("GET", "thing",
            FakeReply::json(R"({"err":"Storage full","ECODE":"GBUSED_005","detail":)" + objects + "}", 500));
    const KSError refused = failureOfGet(client());
    const auto *server = refused.as<KSError::Server>();
    ASSERT_TRUE(server) << refused.errorDescription().toStdString();
    EXPECT_EQ(refused.errorDescription(), QStringLiteral("Kestrik error (HTTP 500)"));
}

// A large reply is read on another thread than the caller's, which goes on answering
// meanwhile (the popover takes keys while a large list of tasks is read).
TEST_F(KestrikClientTest, ALargeReplyIsReadOffTheCallersThread)
{
    struct WhereRead
    {
        Qt::HANDLE thread = nullptr;
        static WhereRead fromJson(const json::Json &) { return {QThread::currentThreadId()}; }
    };
    fake.on("GET", "thing", FakeReply::json(R"({"note":")" + std::string(512 * 1024, 'x') + R"("})"));
    const WhereRead read = runTask(client()->get<WhereRead>(ApiPath(QStringLiteral("thing"))));
    EXPECT_NE(read.thread, QThread::currentThreadId());
}

// A reply that has fully arrived is the result, even when a cancellation comes before the
// caller resumes: the work is done, and asking again would only repeat it.
TEST_F(KestrikClientTest, AReplyThatHasArrivedIsTheResultDespiteALateCancel)
{
    fake.on("GET", "list/9", FakeReply::json(R"({"id": 5, "name": "read"})"));
    CancellationToken token;
    // The session's network access manager says a reply has finished before the waiting
    // coroutine resumes (a turn of the event loop later): cancel right there.
    QObject::connect(&session->network(), &QNetworkAccessManager::finished, [token] { token.cancel(); });
    const Thing read = runTask(
        client()->get<Thing>(ApiPath(QStringLiteral("list")).id(QStringLiteral("9")), {}, token));
    EXPECT_EQ(read.name, QStringLiteral("read"));
    EXPECT_EQ(fake.requestCount(), 1u);
}

TEST(KestrikClientSetup, OnlyHttpsOrLoopbackHttpRootsAreAccepted)
{
    const std::vector<std::pair<const char *, bool>> cases = {
        {"https://api.kestrik.example/api/v2", true}, {"http://127.0.0.1:9/api/v2", true},
        {"http://localhost:9/api/v2", true},          {"http://[::1]:9/api/v2", true},
        {"http://api.kestrik.example/api/v2", false}, {"http://10.0.0.1/api/v2", false},
        {"ftp://api.kestrik.example/api/v2", false},  {"not a url", false},
    };
    for (const auto &[url, ok] : cases) {
        EXPECT_EQ(KestrikClient::isAcceptableBaseURL(QUrl(QString::fromLatin1(url))), ok) << url;
    }
}
