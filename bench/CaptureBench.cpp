// Two measurements of the composer's data work:
//
//   capture_bench freeze [size-in-MiB=1024] [work-folder=$TMPDIR]
//       Freezes a draft holding one attachment of the given size and prints how long the
//       calling (main) thread was blocked making the job's private copy.
//
//   capture_bench listcontext [latency-ms=200] [rounds=5]
//       Loads a list's details from the loopback fake with the latency added to every
//       reply, and prints the whole load against a single request: the four requests run
//       side by side, so the ratio should stay near 1.

#include "api/KestrikEndpoints.h"
#include "auth/StaticTokenAuth.h"
#include "features/capture/ListContext.h"
#include "features/capture/TaskDraft.h"
#include "features/capture/attachments/AttachmentStaging.h"
#include "testsupport/FakeKestrikService.h"
#include "testsupport/RunTask.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>

#include <cstdio>

using namespace kestrik;

namespace {

int freeze(qint64 mebibytes, QString folder)
{
    const QString path = folder + QStringLiteral("/capture-bench-source.bin");
    {
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly)) {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
            return 1;
        }
        const QByteArray chunk(1 << 20, 'k');
        for (qint64 i = 0; i < mebibytes; ++i) {
            file.write(chunk);
        }
    }
    TaskDraft draft;
    draft.setName(QStringLiteral("Bench"));
    draft.setAttachments({*AttachmentStaging::stage(QUrl::fromLocalFile(path))});

    QElapsedTimer timer;
    timer.start();
    const auto payload = draft.snapshot(QStringLiteral("list"), {});
    const qint64 blocked = timer.elapsed();
    std::printf("freeze %lld MiB: main thread blocked %lld ms (%s)\n", static_cast<long long>(mebibytes),
                static_cast<long long>(blocked), payload ? "copied" : "FAILED");
    if (payload) {
        QFile::remove(payload->attachments.front().fileURL.toLocalFile());
    }
    QFile::remove(path);
    return payload ? 0 : 1;
}

int listContext(int latencyMs, int rounds)
{
    test::FakeKestrikService fake;
    fake.on("GET", "list/L1", test::FakeReply::json(R"({"id":"L1","name":"x","statuses":[{"status":"open"}]})"));
    fake.on("GET", "list/L1/member", test::FakeReply::json(R"({"members":[{"id":1}]})"));
    fake.on("GET", "space/s1/tag", test::FakeReply::json(R"({"tags":[{"name":"t"}]})"));
    fake.on("GET", "list/L1/field", test::FakeReply::json(R"({"fields":[]})"));
    fake.setLatency(std::chrono::milliseconds(latencyMs));
    auto session = std::make_shared<HttpSession>();
    auto client = KestrikClient::create(std::make_shared<StaticTokenAuth>(QStringLiteral("ks_bench")), session,
                                        session, fake.apiRoot());
    KSList list;
    list.id = QStringLiteral("L1");
    const ListEntry entry{QStringLiteral("w"), QStringLiteral("s1"), QStringLiteral("S"), {}, {}, list, {}};

    // One warm-up of each, so that connection set-up is not counted.
    test::runTask(endpoints::getList(client, QStringLiteral("L1")));
    qint64 single = 0;
    qint64 whole = 0;
    for (int i = 0; i < rounds; ++i) {
        QElapsedTimer timer;
        timer.start();
        test::runTask(endpoints::getList(client, QStringLiteral("L1")));
        single += timer.elapsed();
        ListContext context(entry);
        timer.restart();
        test::runTask(context.load(client));
        whole += timer.elapsed();
    }
    std::printf("list context, %d ms per reply, %d rounds: one request %.1f ms, whole load %.1f ms, ratio %.2f "
                "(goal <= 1.3), most in flight %d\n",
                latencyMs, rounds, double(single) / rounds, double(whole) / rounds, double(whole) / double(single),
                fake.maxInFlight());
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    const QString mode = args.value(1, QStringLiteral("listcontext"));
    if (mode == QStringLiteral("freeze")) {
        return freeze(args.value(2, QStringLiteral("1024")).toLongLong(),
                      args.value(3, qEnvironmentVariable("TMPDIR", QStringLiteral("/tmp"))));
    }
    return listContext(args.value(2, QStringLiteral("200")).toInt(), args.value(3, QStringLiteral("5")).toInt());
}
