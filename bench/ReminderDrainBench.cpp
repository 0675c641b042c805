// A backlog of due reminders handed to the desktop, as at a login after a night away:
// reminders.json holds `reminders` reminders that are all due, the scheduler starts on it
// inside a running event loop, and a desktop that answers each notification on the next turn
// of the loop (after `answer-ms` milliseconds) takes them all.
//
//   reminder_drain_bench [reminders=2000] [rounds=3] [folder] [answer-ms=0] [limit-s]
//
// Per round: how long start() took (reading the file, the first look at the due ones), the
// time until every reminder was taken and the file on disk lists none, how often the file was
// replaced and how many bytes the process wrote, and the longest the event loop stood still
// after start() (the longest gap between two turns of the loop, as a key press or a click on
// the tray icon would wait). The file is written in `folder` (a temporary folder by default).
// A round that takes longer than `limit-s` seconds is stopped there, its figures as far as it
// came.

#include "Median.h"

#include "features/reminders/ReminderScheduler.h"

#include "support/SmallFile.h"
#include "testsupport/FileReplacements.h"

#include <QCoreApplication>
#include <QCoroTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <system_error>
#include <vector>

#include <sys/stat.h>

using namespace kestrik;

using kestrik::bench::median;

namespace {

QByteArray dueReminders(int count)
{
    const QTimeZone zone = QTimeZone::systemTimeZone();
    // Due overnight, a few seconds apart, all before now.
    const QDateTime start = QDateTime::currentDateTimeUtc().addSecs(-12 * 3600);
    json::Json list = json::Json::array();
    for (int i = 0; i < count; ++i) {
        const PendingReminder reminder = PendingReminder::make(
            QStringLiteral("Follow up on the quarterly report, part %1").arg(i),
            QStringLiteral("https://app.kestrik.example/t/86b%1x2yz").arg(i, 6, 10, QLatin1Char('0')),
            start.addMSecs(static_cast<qint64>(i) * 12 * 3600 * 1000 / std::max(count, 1)), zone);
        list.push_back(reminder.toJson());
    }
    return QByteArray::fromStdString(list.dump(2));
}

// Bytes this process has handed to write() so far.
long long writtenBytes()
{
    std::ifstream io("/proc/self/io");
    std::string key;
    long long value = 0;
    while (io >> key >> value) {
        if (key == "wchar:") {
            return value;
        }
    }
    return -1;
}

struct Round
{
    double startMs = 0;
    double drainMs = 0;
    double longestStallMs = 0;
    int writes = 0;
    long long bytes = 0;
};

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const int count = argc > 1 ? std::max(1, std::atoi(argv[1])) : 2000;
    const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 3;
    QTemporaryDir temporary(argc > 3 ? QString::fromLocal8Bit(argv[3]) + QStringLiteral("/drain-XXXXXX")
                                     : QDir::tempPath() + QStringLiteral("/drain-XXXXXX"));
    const int answerMs = argc > 4 ? std::max(0, std::atoi(argv[4])) : 0;
    const qint64 limitNs = argc > 5 ? qint64(std::max(1, std::atoi(argv[5]))) * 1'000'000'000 : -1;
    if (!temporary.isValid()) {
        std::fprintf(stderr, "no folder to write in\n");
        return 1;
    }
    const QString file = temporary.filePath(QStringLiteral("reminders.json"));
    const QByteArray kept = dueReminders(count);

    std::vector<Round> results;
    for (int round = 0; round < rounds; ++round) {
        if (const std::error_code failed = writeSmallFile(file, kept)) {
            std::fprintf(stderr, "could not write %s: %s\n", qPrintable(file), failed.message().c_str());
            return 1;
        }
        int taken = 0;
        Round result;
        {
            ReminderScheduler scheduler(file, WallClock::system(), [&](PendingReminder) -> QCoro::Task<bool> {
                // Named: GCC 12 may destroy a temporary awaiter twice.
                auto answer = QCoro::sleepFor(std::chrono::milliseconds(answerMs));
                co_await answer;
                ++taken;
                co_return true;
            });
            test::FileReplacements replacements(temporary.path(), QStringLiteral("reminders.json"));
            const long long bytesBefore = writtenBytes();
            QElapsedTimer clock;
            qint64 lastTurn = -1;
            qint64 longest = 0;
            bool started = false;
            // Runs at every turn of the loop: the gap between two turns is how long the loop
            // stood still.
            QTimer turn;
            turn.setInterval(0);
            QObject::connect(&turn, &QTimer::timeout, [&] {
                if (!started) {
                    started = true;
                    clock.start();
                    scheduler.start();
                    result.startMs = double(clock.nsecsElapsed()) / 1e6;
                    lastTurn = clock.nsecsElapsed();
                    return;
                }
                const qint64 at = clock.nsecsElapsed();
                longest = std::max(longest, at - lastTurn);
                lastTurn = at;
                struct stat info = {};
                const bool drained =
                    taken >= count && ::stat(QFile::encodeName(file).constData(), &info) == 0 && info.st_size <= 2;
                if (drained || (limitNs > 0 && at > limitNs)) {
                    result.drainMs = double(at) / 1e6;
                    turn.stop();
                    QCoreApplication::quit();
                }
            });
            turn.start();
            QCoreApplication::exec();
            result.longestStallMs = double(longest) / 1e6;
            result.bytes = writtenBytes() - bytesBefore;
            result.writes = replacements.count();
        }
        std::printf("  round %d: start %8.1f ms  %s %9.1f ms  %5d writes  %10.1f MB written  longest stall "
                    "%8.1f ms\n",
                    round + 1, result.startMs, taken == count ? "drained in" : "stopped at", result.drainMs,
                    result.writes, double(result.bytes) / 1e6, result.longestStallMs);
        if (taken != count) {
            std::printf("  stopped with %d of %d taken\n", taken, count);
        }
        std::fflush(stdout);
        results.push_back(result);
    }

    const auto column = [&](auto member) {
        std::vector<double> values;
        for (const Round &r : results) {
            values.push_back(double(r.*member));
        }
        return median(values);
    };
    std::printf("%d due reminders (%.1f MB file), answered after %d ms: median start %.1f ms, drained in %.1f ms, "
                "%.0f writes, %.1f MB written, longest stall %.1f ms (%d rounds)\n",
                count, double(kept.size()) / 1e6, answerMs, column(&Round::startMs), column(&Round::drainMs),
                column(&Round::writes), column(&Round::bytes) / 1e6, column(&Round::longestStallMs), rounds);
    return 0;
}
