// Parsing with the nesting and value bounds against nlohmann's plain parse of the same bytes.
//
//   json_parse_bench [objects=50000] [rounds=9] [records-only]
//
// A reply of `objects` task-like records, parsed by the app's bounded parse and by the
// plain parse, alternately, `rounds` times each; the medians and their ratio are printed.
// For reference, the same bytes through a parse callback that counts the depth (the other
// way to bound nesting with nlohmann), once. Before those, hostile replies of empty
// objects, "[{},{},…]": 10 MB of them, "{},{},…" repeated, 3 MB (a million) and a reply at
// the client's 16 MiB cap, each parsed once by the bounded parse in a process of its own,
// with its time and how far it raised the process's peak memory. Last, the longest the
// caller's event loop stands still while the service client fetches such replies from a
// loopback fake (what a popover on that thread would take to answer a key). "records-only"
// keeps to the records, for instruction counts of the normal parse under callgrind.

#include "Median.h"

#include "api/JsonCoding.h"
#include "api/KestrikClient.h"
#include "auth/StaticTokenAuth.h"
#include "testsupport/FakeKestrikService.h"
#include "testsupport/RunTask.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include <sys/resource.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace kestrik;
using Clock = std::chrono::steady_clock;

using kestrik::bench::median;

namespace {

QByteArray records(int count)
{
    json::Json tasks = json::Json::array();
    for (int i = 0; i < count; ++i) {
        tasks.push_back({{"id", "t" + std::to_string(i)},
                         {"name", "Task number " + std::to_string(i)},
                         {"status", {{"status", "open"}, {"color", "#d3d3d3"}}},
                         {"due_date", std::to_string(1700000000000LL + i)},
                         {"tags", json::Json::array({"home", "later"})},
                         {"priority", nullptr}});
    }
    return QByteArray::fromStdString(json::Json{{"tasks", tasks}}.dump());
}

double millisecondsOf(const std::function<void()> &work)
{
    const auto start = Clock::now();
    work();
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Keeps the optimiser from dropping a parse whose result is unused.
std::size_t sink = 0;

// "[{},{},…]" of `count` empty objects.
QByteArray emptyObjects(qsizetype count)
{
    QByteArray array;
    array.reserve(3 * count + 1);
    array += '[';
    for (qsizetype i = 0; i < count; ++i) {
        array += i == 0 ? "{}" : ",{}";
    }
    return array + ']';
}

// Makes a reply and parses it once in a child process: the outcome, the time, and how far
// the parse raised the child's peak memory above what it held with the reply made.
void hostile(const char *name, const std::function<QByteArray()> &make)
{
    int pipeEnds[2];
    if (::pipe(pipeEnds) != 0) {
        return;
    }
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(pipeEnds[0]);
        const QByteArray reply = make();
        struct rusage before = {};
        ::getrusage(RUSAGE_SELF, &before);
        bool refused = false;
        const double ms = millisecondsOf([&] {
            try {
                sink += json::parse(reply).size();
            } catch (const json::DecodingError &) {
                refused = true;
            }
        });
        struct rusage after = {};
        ::getrusage(RUSAGE_SELF, &after);
        char line[160];
        const int length = std::snprintf(line, sizeof line, "%5.1f MB: %s in %.0f ms, the parse's peak %ld MB",
                                          reply.size() / 1e6, refused ? "refused" : "parsed", ms,
                                          (after.ru_maxrss - before.ru_maxrss) / 1024);
        (void)!::write(pipeEnds[1], line, size_t(length));
        ::_exit(0);
    }
    ::close(pipeEnds[1]);
    char line[160] = {};
    (void)!::read(pipeEnds[0], line, sizeof line - 1);
    ::close(pipeEnds[0]);
    ::waitpid(child, nullptr, 0);
    std::printf("%-28s %s\n", name, line);
}

// A record that takes whatever the reply holds.
struct AnyReply
{
    static AnyReply fromJson(const json::Json &) { return {}; }
};

// The longest the event loop stood still while the client fetched `reply` from a loopback
// fake and read it, and the call's outcome.
void stallDuringReply(const char *name, const QByteArray &reply)
{
    test::FakeKestrikService fake;
    fake.on("GET", "thing", test::FakeReply::json(reply.toStdString()));
    const auto session = std::make_shared<HttpSession>();
    const auto client = KestrikClient::create(std::make_shared<StaticTokenAuth>(QStringLiteral("ks_bench")), session,
                                              session, fake.apiRoot());
    QElapsedTimer sinceTurn;
    qint64 longest = 0;
    QTimer turns;
    turns.setInterval(1);
    QObject::connect(&turns, &QTimer::timeout, [&] { longest = std::max(longest, sinceTurn.restart()); });
    std::string outcome = "read";
    const double ms = millisecondsOf([&] {
        sinceTurn.start();
        turns.start();
        try {
            test::runTask(client->get<AnyReply>(ApiPath(QStringLiteral("thing"))));
        } catch (const KSError &error) {
            outcome = error.errorDescription().toStdString();
        }
        // The stretch since the loop last turned, up to the call's end, counts too.
        longest = std::max(longest, sinceTurn.elapsed());
        turns.stop();
    });
    std::printf("%-28s %5.1f MB: %s in %.0f ms; the event loop stood still for %lld ms at most\n", name,
                reply.size() / 1e6, outcome.c_str(), ms, static_cast<long long>(longest));
    fake.stop();
}

} // namespace

int main(int argc, char *argv[])
{
    const int objects = argc > 1 ? std::atoi(argv[1]) : 50000;
    const int rounds = std::max(1, argc > 2 ? std::atoi(argv[2]) : 9);
    const bool recordsOnly = argc > 3 && std::strcmp(argv[3], "records-only") == 0;

    // First, while this process holds little: each child's peak is then its parse's own.
    if (!recordsOnly) {
        // Just within the client's cap on a reply's body.
        const qsizetype atTheCap = (16 * 1024 * 1024 - 1) / 3;
        hostile("[{},{},…]", [] { return emptyObjects(10 * 1000 * 1000 / 3); });
        hostile("{},{},…", [] {
            const QByteArray array = emptyObjects(10 * 1000 * 1000 / 3);
            return array.mid(1, array.size() - 2);
        });
        hostile("a million empty objects", [] { return emptyObjects(1000 * 1000); });
        hostile("empty objects at the cap", [&] { return emptyObjects(atTheCap); });
    }

    const QByteArray bytes = records(objects);
    std::vector<double> bounded;
    std::vector<double> plain;
    for (int round = 0; round < rounds; ++round) {
        bounded.push_back(millisecondsOf([&] { sink += json::parse(bytes).size(); }));
        plain.push_back(millisecondsOf([&] { sink += json::Json::parse(bytes.constBegin(), bytes.constEnd()).size(); }));
    }
    std::printf("%d records, %.1f MB, median of %d rounds\n", objects, bytes.size() / 1e6, rounds);
    std::printf("  bounded parse          %8.1f ms\n", median(bounded));
    std::printf("  plain nlohmann parse   %8.1f ms\n", median(plain));
    std::printf("  ratio                  %8.2f\n", median(bounded) / median(plain));

    const json::Json::parser_callback_t callback = [](int depth, json::Json::parse_event_t event, json::Json &) {
        if ((event == json::Json::parse_event_t::object_start || event == json::Json::parse_event_t::array_start)
            && depth >= json::maximumNestingDepth) {
            throw json::NestingTooDeepError("too deep");
        }
        return true;
    };
    std::printf("  depth-counting callback%8.1f ms (once)\n", millisecondsOf([&] {
                    sink += json::Json::parse(bytes.constBegin(), bytes.constEnd(), callback).size();
                }));
    if (recordsOnly) {
        return sink == 0 ? 1 : 0;
    }

    QCoreApplication app(argc, argv);
    stallDuringReply("a million empty objects", emptyObjects(1000 * 1000));
    // The most the loopback fake's compressed answer passes Qt's check on inflated replies.
    stallDuringReply("three million empty objects", emptyObjects(3 * 1000 * 1000));
    return sink == 0 ? 1 : 0;
}
