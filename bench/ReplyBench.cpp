// What a large JSON reply costs the thread that asked for it, plain and gzip-compressed.
//
//   reply_bench [rounds=9] [session|client|both] [another build's reply_bench…]
//
// A loopback fake of the service, in a process of its own (so that its copies of the bodies
// count neither in the measured memory nor in its threads' time), serves task-like JSON of
// 5 MB and 15 MB, as it is and gzip-compressed. Each round fetches every one of them once,
// in turn, each fetch in a fresh process (as the app fetches a large reply: rarely, with no
// memory left over from the last one to reuse), after one small fetch that sets up the
// connection: through HttpSession::send ("session"), and through the service client's GET
// with its JSON parse ("client"). Per fetch: the wall time, the CPU time of the main thread,
// the longest the main thread's event loop stood still (a 1 ms timer's longest gap), the
// main thread's minor page faults, and how far the fetch raised the process's peak resident
// memory over what it held before. Medians of `rounds` fetches are printed, with the range of
// the stalls. Other builds of this benchmark (the code before a change, built the same way)
// fetch from the same fake in turn with this one, and are printed beside it.

#include "BenchFiles.h"
#include "Median.h"

#include "api/HttpSession.h"
#include "api/KestrikClient.h"
#include "auth/StaticTokenAuth.h"
#include "testsupport/FakeKestrikService.h"
#include "testsupport/PackedBodies.h"
#include "testsupport/RunTask.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimer>

#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include <sys/resource.h>
#include <time.h>
#include <unistd.h>

using namespace kestrik;
using Clock = std::chrono::steady_clock;
using kestrik::bench::median;
using kestrik::bench::resetPeakRss;
using kestrik::bench::statusKiB;

namespace {

// Task records of varied text, about `bytes` long: they compress about as a real list of
// tasks does (far less than Qt's 40:1 limit on inflated replies).
std::string taskJson(std::size_t bytes)
{
    static const char *const words[] = {"review", "draft",  "invoice", "client", "meeting", "update", "design",
                                        "budget", "report", "launch",  "fix",    "follow",  "call",   "plan"};
    std::uint32_t state = 2463534242u;
    const auto next = [&state] {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        return state;
    };
    std::string text = R"({"tasks":[)";
    text.reserve(bytes + 512);
    for (int i = 0; text.size() < bytes; ++i) {
        if (i > 0) {
            text += ',';
        }
        std::string name;
        for (int w = 0; w < 5; ++w) {
            name += words[next() % 14];
            name += ' ';
        }
        name += std::to_string(next() % 100000);
        text += R"({"id":")" + std::to_string(next()) + R"(","name":")" + name + R"(","status":{"status":"open",)"
            + R"("color":"#)" + std::to_string(next() % 1000000) + R"("},"due_date":")"
            + std::to_string(1700000000000ULL + next()) + R"(","url":"https://app.kestrik.example/t/)"
            + std::to_string(next()) + R"("})";
    }
    return text + "]}";
}

std::string gzip(const std::string &text)
{
    return test::packed(QByteArray::fromStdString(text), test::Packing::Gzip, Z_DEFAULT_COMPRESSION).toStdString();
}

struct Reply
{
    std::string path; // below the API root
    int megabytes = 0;
    bool compressed = false;
    std::size_t bodySize = 0; // as the caller gets it
};

std::vector<Reply> replies()
{
    std::vector<Reply> all;
    for (const int megabytes : {5, 15}) {
        const std::size_t size = taskJson(std::size_t(megabytes) * 1000 * 1000).size();
        for (const bool compressed : {false, true}) {
            all.push_back({(compressed ? "gzip-" : "plain-") + std::to_string(megabytes), megabytes, compressed, size});
        }
    }
    return all;
}

// Serves every reply from a child process until this one closes the pipe; gives the port.
int startServer(const std::vector<Reply> &all)
{
    int portPipe[2];
    int lifePipe[2];
    if (::pipe(portPipe) != 0 || ::pipe(lifePipe) != 0) {
        std::exit(1);
    }
    if (::fork() == 0) {
        ::close(portPipe[0]);
        ::close(lifePipe[1]);
        test::FakeKestrikService fake;
        for (const Reply &reply : all) {
            const std::string text = taskJson(std::size_t(reply.megabytes) * 1000 * 1000);
            test::FakeReply served = test::FakeReply::json(reply.compressed ? gzip(text) : text);
            // A type the fake does not compress on its own when asked to.
            served.contentType = "application/json; charset=utf-8";
            if (reply.compressed) {
                served.withHeader("Content-Encoding", "gzip");
            }
            fake.on("GET", reply.path, served);
        }
        fake.on("GET", "small", test::FakeReply::json(R"({"tasks":[]})"));
        const int port = fake.port();
        (void)!::write(portPipe[1], &port, sizeof port);
        char end = 0;
        (void)!::read(lifePipe[0], &end, 1); // until the parent exits
        fake.stop();
        ::_exit(0);
    }
    ::close(portPipe[1]);
    ::close(lifePipe[0]); // left open: the child ends when this process does
    int port = 0;
    if (::read(portPipe[0], &port, sizeof port) != sizeof port) {
        std::exit(1);
    }
    return port;
}

double threadCpuMs()
{
    timespec now = {};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
}

long threadMinorFaults()
{
    rusage usage = {};
    getrusage(RUSAGE_THREAD, &usage);
    return usage.ru_minflt;
}

struct Sample
{
    double wallMs = 0;
    double cpuMs = 0;
    double stallMs = 0;
    double faults = 0;
    double peakMB = 0;
};

// One fetch through `fetch`, which gives the size of the body it got (0 when the body stays
// inside the client).
Sample measure(const std::function<qsizetype()> &fetch, std::size_t expected)
{
    QElapsedTimer sinceTurn;
    qint64 longest = 0;
    QTimer turns;
    turns.setTimerType(Qt::PreciseTimer);
    turns.setInterval(1);
    QObject::connect(&turns, &QTimer::timeout, [&] {
        longest = std::max(longest, sinceTurn.nsecsElapsed());
        sinceTurn.restart();
    });

    resetPeakRss();
    const long long rssBefore = statusKiB("VmRSS:");
    const long faultsBefore = threadMinorFaults();
    const double cpuBefore = threadCpuMs();
    const auto start = Clock::now();
    sinceTurn.start();
    turns.start();
    const qsizetype got = fetch();
    longest = std::max(longest, sinceTurn.nsecsElapsed());
    turns.stop();
    Sample sample;
    sample.wallMs = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    sample.cpuMs = threadCpuMs() - cpuBefore;
    sample.faults = double(threadMinorFaults() - faultsBefore);
    sample.peakMB = double(statusKiB("VmHWM:") - rssBefore) / 1024.0;
    sample.stallMs = double(longest) / 1e6;
    if (got != qsizetype(expected) && got != 0) {
        std::fprintf(stderr, "a reply came with %lld bytes, not %zu\n", static_cast<long long>(got), expected);
        std::exit(1);
    }
    return sample;
}

// A record that takes whatever the reply holds.
struct AnyReply
{
    static AnyReply fromJson(const json::Json &) { return {}; }
};

// One fetch in this process, after a small one: prints its sample.
int fetchOnce(int argc, char *argv[], const std::string &way, const std::string &path, int port, std::size_t expected)
{
    QCoreApplication app(argc, argv);
    const QString root = QStringLiteral("http://127.0.0.1:%1/api/v2").arg(port);
    const auto session = std::make_shared<HttpSession>();
    const auto client = KestrikClient::create(std::make_shared<StaticTokenAuth>(QStringLiteral("ks_bench")), session,
                                              session, QUrl(root));
    const auto viaSession = [&](const std::string &reply) {
        HttpRequest request;
        request.url = QUrl(root + QLatin1Char('/') + QString::fromStdString(reply));
        const HttpResponse response = test::runTask(session->send(std::move(request)));
        if (response.statusCode != 200) {
            std::fprintf(stderr, "%s: status %d\n", reply.c_str(), response.statusCode.value_or(0));
            std::exit(1);
        }
        return response.body.size();
    };
    const auto viaClient = [&](const std::string &reply) {
        test::runTask(client->get<AnyReply>(ApiPath(QString::fromStdString(reply))));
        return qsizetype(0); // the body stays inside the client
    };
    const auto fetch = [&](const std::string &reply) { return way == "session" ? viaSession(reply) : viaClient(reply); };
    fetch("small");
    const Sample sample = measure([&] { return fetch(path); }, way == "session" ? expected : 0);
    std::printf("%f %f %f %f %f\n", sample.wallMs, sample.cpuMs, sample.stallMs, sample.faults, sample.peakMB);
    return 0;
}

} // namespace

int main(int argc, char *argv[])
{
    if (argc == 6 && std::strcmp(argv[1], "--one") == 0) {
        return fetchOnce(argc, argv, argv[2], argv[3], std::atoi(argv[4]), std::size_t(std::atoll(argv[5])));
    }
    const int rounds = std::max(1, argc > 1 ? std::atoi(argv[1]) : 9);
    const std::string mode = argc > 2 ? argv[2] : "both";
    // This build first, then any others named, each fetch taking turns (the first of each
    // round moves on), so that a change of load falls on all of them alike.
    std::vector<std::string> builds = {"/proc/" + std::to_string(::getpid()) + "/exe"};
    std::vector<std::string> labels = {"this build"};
    for (int i = 3; i < argc; ++i) {
        builds.emplace_back(argv[i]);
        labels.emplace_back(argv[i]);
    }
    const std::vector<Reply> all = replies();
    const int port = startServer(all);

    std::vector<std::string> ways;
    if (mode == "session" || mode == "both") {
        ways.emplace_back("session");
    }
    if (mode == "client" || mode == "both") {
        ways.emplace_back("client");
    }
    for (const std::string &way : ways) {
        // samples[reply][build]
        std::vector<std::vector<std::vector<Sample>>> samples(all.size(), std::vector<std::vector<Sample>>(builds.size()));
        for (int round = 0; round < rounds; ++round) {
            for (std::size_t i = 0; i < all.size(); ++i) {
                for (std::size_t turn = 0; turn < builds.size(); ++turn) {
                    const std::size_t b = (turn + std::size_t(round)) % builds.size();
                    const std::string command = builds[b] + " --one " + way + ' ' + all[i].path + ' '
                        + std::to_string(port) + ' ' + std::to_string(all[i].bodySize);
                    FILE *child = ::popen(command.c_str(), "r");
                    Sample sample;
                    if (!child
                        || std::fscanf(child, "%lf %lf %lf %lf %lf", &sample.wallMs, &sample.cpuMs, &sample.stallMs,
                                       &sample.faults, &sample.peakMB) != 5
                        || ::pclose(child) != 0) {
                        std::fprintf(stderr, "a fetch of %s by %s failed\n", all[i].path.c_str(), labels[b].c_str());
                        return 1;
                    }
                    samples[i][b].push_back(sample);
                }
            }
        }
        std::printf("%s: medians of %d fetches, each in a fresh process\n", way.c_str(), rounds);
        std::printf("  %-9s %9s %9s %13s %12s %9s %13s  %s\n", "reply", "wall ms", "main CPU", "longest stall",
                    "main faults", "peak +MB", "stall range", "build");
        for (std::size_t i = 0; i < all.size(); ++i) {
            for (std::size_t b = 0; b < builds.size(); ++b) {
                const auto of = [&](double Sample::*field) {
                    std::vector<double> values;
                    for (const Sample &s : samples[i][b]) {
                        values.push_back(s.*field);
                    }
                    return values;
                };
                const std::vector<double> stalls = of(&Sample::stallMs);
                std::printf("  %-9s %9.1f %9.1f %13.1f %12.0f %9.1f %6.1f–%5.1f  %s\n", all[i].path.c_str(),
                            median(of(&Sample::wallMs)), median(of(&Sample::cpuMs)), median(stalls),
                            median(of(&Sample::faults)), median(of(&Sample::peakMB)),
                            *std::min_element(stalls.begin(), stalls.end()),
                            *std::max_element(stalls.begin(), stalls.end()), labels[b].c_str());
            }
        }
    }
    return 0;
}
