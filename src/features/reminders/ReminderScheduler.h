#pragma once

#include "features/reminders/PendingReminder.h"
#include "support/WallClock.h"

#include <QCoroTask>
#include <QObject>
#include <QSet>
#include <QString>
#include <QTimer>

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

namespace kestrik {

// Holds task reminders until their time and hands each over when it comes, keeping it
// until the desktop has taken it.
//
// The desktop keeps no notification for later, so the pending reminders live in a file
// (written whole and atomically at every change, readable by the user only) and survive a
// restart: at launch, those that fell due while the program was not running are handed
// over at once. A reminder leaves the file only once the desktop has taken it; one it
// could not take (no notification service yet) waits for retryUndelivered(). One timer
// waits for the next reminder. It runs on the monotonic clock, which stops during a
// suspend and ignores changes of the wall clock, so it never sleeps longer than
// `longestSleep`: after a resume or a clock change the wall clock is looked at again
// within that time. Main thread only.
class ReminderScheduler : public QObject
{
    Q_OBJECT

public:
    // Hands a reminder to the desktop; gives whether the desktop took it.
    using Deliver = std::function<QCoro::Task<bool>(PendingReminder)>;

    static constexpr std::chrono::milliseconds longestSleep{30'000};
    // The largest reminders file that is read: far more reminders than anyone keeps.
    static constexpr qint64 maximumFileSize = 4 * 1024 * 1024;

    // Keeps the reminders in `filePath`; reads "now" and the time zone from `clock`.
    ReminderScheduler(QString filePath, WallClock clock, Deliver deliver, QObject *parent = nullptr);

    // Reads the kept reminders, hands over at once those already due and waits for the
    // next. Called once at launch.
    void start();

    // Keeps `reminder` until its time (one already due is handed over at once).
    void schedule(PendingReminder reminder);

    // The reminders not yet taken by the desktop, in the order they were scheduled.
    [[nodiscard]] const std::vector<PendingReminder> &pending() const { return m_pending; }

    // Whether a reminder is with the desktop, its answer awaited.
    [[nodiscard]] bool isHandingOver() const { return !m_delivering.isEmpty(); }

    // How long until the timer looks at the clock again; none while nothing waits.
    [[nodiscard]] std::optional<std::chrono::milliseconds> nextCheck() const;

    // Hands over every reminder whose time has come on the wall clock, earliest first,
    // then waits for the next. What the timer runs.
    void checkNow();
    // The desktop can take notifications again: hands over once more the reminders it did
    // not take.
    void retryUndelivered();

    [[nodiscard]] const QString &filePath() const { return m_filePath; }

private:
    void load();
    void save() const;
    void arm();
    QCoro::Task<void> deliver(PendingReminder reminder);

    const QString m_filePath;
    const WallClock m_clock;
    const Deliver m_deliver;
    std::vector<PendingReminder> m_pending;
    // Identifiers of the due reminders being handed over, and of those the desktop did
    // not take.
    QSet<QString> m_delivering;
    QSet<QString> m_undelivered;
    // Counts retryUndelivered(): a hand-over that fails after a service appeared tries again.
    std::uint64_t m_retries = 0;
    bool m_loaded = false;
    QTimer m_timer;
};

} // namespace kestrik
