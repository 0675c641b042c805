// The launch's look at the kept reminders: reading reminders.json, deciding which are due
// and arming the timer for the next, as the app does before its tray icon goes up.
//
//   reminder_bench [reminders=30000] [rounds=5]
//
// Two files of `reminders` reminders, all due in the coming six weeks (so nothing is
// handed over): one as the app keeps them now (each with its moment), one as an earlier
// version kept them (a wall time only, read in the user's time zone). Entries are as the
// app writes them: a task name and address of an everyday length, indented. Each round
// starts a new scheduler on the file with the system's
// clock and zone, then runs one more check, as the timer does at least every 30 seconds;
// the median and worst of the rounds are printed per file.

#include "Median.h"

#include "features/reminders/ReminderScheduler.h"

#include "support/SmallFile.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <system_error>
#include <vector>

using namespace kestrik;
using Clock = std::chrono::steady_clock;

using kestrik::bench::median;

namespace {

QByteArray keptReminders(int count, bool withMoment)
{
    const QTimeZone zone = QTimeZone::systemTimeZone();
    const QDateTime start = QDateTime::currentDateTimeUtc().addDays(1);
    json::Json list = json::Json::array();
    for (int i = 0; i < count; ++i) {
        // Spread over six weeks, a minute and a second apart.
        PendingReminder reminder = PendingReminder::make(
            QStringLiteral("Follow up on the quarterly report, part %1").arg(i),
            QStringLiteral("https://app.kestrik.example/t/86b%1x2yz").arg(i, 6, 10, QLatin1Char('0')),
            start.addSecs(static_cast<qint64>(i) * 121), zone);
        if (!withMoment) {
            reminder.moment.reset();
        }
        list.push_back(reminder.toJson());
    }
    return QByteArray::fromStdString(list.dump(2));
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const int count = argc > 1 ? std::max(1, std::atoi(argv[1])) : 30000;
    const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 5;

    QTemporaryDir folder;
    struct Kind
    {
        const char *name;
        QString file;
    };
    const std::vector<Kind> kinds = {
        {"with their moments", folder.filePath(QStringLiteral("now.json"))},
        {"wall times only", folder.filePath(QStringLiteral("earlier.json"))},
    };
    for (const Kind &kind : kinds) {
        const bool withMoment = &kind == &kinds.front();
        const QByteArray bytes = keptReminders(count, withMoment);
        if (bytes.size() > ReminderScheduler::maximumFileSize) {
            std::fprintf(stderr, "%d reminders take more than the largest file read\n", count);
            return 1;
        }
        if (const std::error_code failed = writeSmallFile(kind.file, bytes)) {
            std::fprintf(stderr, "could not write %s: %s\n", qPrintable(kind.file), failed.message().c_str());
            return 1;
        }
    }

    for (const Kind &kind : kinds) {
        std::vector<double> times;
        std::vector<double> checks;
        for (int round = 0; round < rounds; ++round) {
            int handedOver = 0;
            ReminderScheduler scheduler(kind.file, WallClock::system(), [&](PendingReminder) -> QCoro::Task<bool> {
                ++handedOver;
                co_return true;
            });
            const auto begin = Clock::now();
            scheduler.start();
            times.push_back(std::chrono::duration<double, std::milli>(Clock::now() - begin).count());
            const auto checked = Clock::now();
            scheduler.checkNow();
            checks.push_back(std::chrono::duration<double, std::milli>(Clock::now() - checked).count());
            if (scheduler.pending().size() != static_cast<std::size_t>(count) || handedOver != 0
                || !scheduler.nextCheck()) {
                std::fprintf(stderr, "%s: %zu kept, %d handed over\n", kind.name, scheduler.pending().size(),
                             handedOver);
                return 1;
            }
        }
        std::printf("%d reminders, %-18s start: median %7.1f ms  max %7.1f ms;  later check: median %7.1f ms  "
                    "max %7.1f ms  (%d rounds)\n",
                    count, kind.name, median(times), *std::max_element(times.begin(), times.end()), median(checks),
                    *std::max_element(checks.begin(), checks.end()), rounds);
    }
    return 0;
}
