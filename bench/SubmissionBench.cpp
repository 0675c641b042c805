// Bulk creation of many tasks against the loopback fake with a fixed delay per reply,
// next to one curl process sending the same POSTs one after the other over one
// connection (a --config file with one entry per request), in the same run.
//
//   submission_bench [tasks=100] [latency-ms=20] [rounds=3]

#include "api/NetworkSetup.h"
#include "features/capture/BackgroundSubmitQueue.h"
#include "auth/StaticTokenAuth.h"
#include "testsupport/FakeKestrikService.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QProcess>
#include <QTemporaryFile>
#include <QTextStream>

#include <cstdio>
#include <memory>

using namespace kestrik;
using namespace kestrik::test;

namespace {

// Every created task gets this same reply with the same id, so runEngine judges a round by how
// many tasks came back, not by which ones.
const char *replyBody = R"({"id":"T1","name":"Bench task","url":"https://app.example/t/T1"})";

// Returns the milliseconds from the enqueueBulk call to the final phase callback. Session, client,
// queue and payload are built before the timer starts, so their setup is not counted. A shortfall
// is reported on stderr, but the time is still returned.
double runEngine(FakeKestrikService &fake, int tasks)
{
    auto session = std::make_shared<HttpSession>();
    auto client = KestrikClient::create(std::make_shared<StaticTokenAuth>(QStringLiteral("ks_bench")), session, session,
                                        fake.apiRoot());
    BackgroundSubmitQueue::Dependencies deps;
    deps.settings = [] { return AppSettings{}; };
    BackgroundSubmitQueue queue(std::move(deps));
    BulkSubmitJobPayload payload;
    payload.listID = QStringLiteral("L1");
    for (int i = 0; i < tasks; ++i) {
        payload.taskNames.push_back(QStringLiteral("Bench task %1").arg(i + 1));
    }
    // -1 means no BulkDone has arrived yet, which keeps it apart from a finished run that created
    // 0 tasks.
    int created = -1;
    QEventLoop loop;
    QElapsedTimer timer;
    timer.start();
    queue.enqueueBulk(payload, client, QUuid::createUuid(), [&](const ForegroundSubmitPhase &phase) {
        if (const auto *done = phase.as<ForegroundSubmitPhase::BulkDone>()) {
            created = static_cast<int>(done->created.size());
            loop.quit();
        } else if (phase.is<ForegroundSubmitPhase::Failed>()) {
            loop.quit();
        }
    });
    // quit() has no effect on a loop that is not running, so if BulkDone already came during
    // enqueueBulk, calling exec() here would wait forever.
    if (created < 0) {
        loop.exec();
    }
    const double ms = static_cast<double>(timer.nsecsElapsed()) / 1e6;
    if (created != tasks) {
        std::fprintf(stderr, "engine created %d of %d tasks\n", created, tasks);
    }
    return ms;
}

// Writes one config section per task and times a single curl process over all of them, process
// start included. Returns -1 when the config file cannot be opened. The curl exit status is not
// read here; main compares request counts instead.
double runCurl(FakeKestrikService &fake, int tasks)
{
    QTemporaryFile config;
    if (!config.open()) {
        return -1;
    }
    QTextStream out(&config);
    const QString url = fake.apiRoot().toString() + QStringLiteral("/list/L1/task");
    for (int i = 0; i < tasks; ++i) {
        // curl's "next" starts a fresh set of options, so each section repeats url, method and
        // headers. It stands only between sections: 3 tasks give 2 of them.
        if (i > 0) {
            out << "next\n";
        }
        out << "url = \"" << url << "\"\n"
            << "request = \"POST\"\n"
            << "header = \"Authorization: ks_bench\"\n"
            << "header = \"Content-Type: application/json\"\n"
            << "data = \"{\\\"name\\\":\\\"Bench task " << (i + 1) << "\\\"}\"\n"
            << "output = \"/dev/null\"\n";
    }
    // curl opens the file by name, so text still held in the stream's buffer would be missing from
    // its config.
    out.flush();
    QProcess curl;
    QElapsedTimer timer;
    timer.start();
    curl.start(QStringLiteral("curl"), {QStringLiteral("-s"), QStringLiteral("--config"), config.fileName()});
    // -1 lifts the default 30 second limit, which a large task count times the latency could
    // exceed.
    curl.waitForFinished(-1);
    return static_cast<double>(timer.nsecsElapsed()) / 1e6;
}

} // namespace

int main(int argc, char **argv)
{
    initializeNetworking();
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    const int tasks = args.value(1, QStringLiteral("100")).toInt();
    const int latency = args.value(2, QStringLiteral("20")).toInt();
    const int rounds = args.value(3, QStringLiteral("3")).toInt();

    FakeKestrikService fake;
    fake.on("POST", "list/L1/task", FakeReply::json(replyBody));
    fake.setLatency(std::chrono::milliseconds(latency));

    double bestEngine = 1e18;
    double bestCurl = 1e18;
    for (int round = 0; round < rounds; ++round) {
        const double engine = runEngine(fake, tasks);
        // Taken after the engine run, so the difference below counts curl's requests alone.
        const std::size_t before = fake.requestCount();
        const double curl = runCurl(fake, tasks);
        if (fake.requestCount() - before != static_cast<std::size_t>(tasks)) {
            std::fprintf(stderr, "curl sent %zu of %d requests\n", fake.requestCount() - before, tasks);
        }
        std::printf("round %d: engine %.1f ms, curl %.1f ms, ratio %.3f\n", round + 1, engine, curl, engine / curl);
        // Each minimum is kept on its own, so the final ratio may pair times from two different
        // rounds.
        bestEngine = std::min(bestEngine, engine);
        bestCurl = std::min(bestCurl, curl);
    }
    std::printf("best of %d: %d tasks at %d ms per reply: engine %.1f ms, curl %.1f ms, ratio %.3f\n", rounds, tasks,
                latency, bestEngine, bestCurl, bestEngine / bestCurl);
    return 0;
}
