#pragma once

#include "features/reminders/PendingReminder.h"
#include "support/WallClock.h"

#include <QObject>
#include <QString>
#include <QTimer>

#include <chrono>
#include <functional>
#include <optional>
#include <vector>

namespace kestrik {

// Holds task reminders until their time and hands each over once, when it comes.
//
// The desktop keeps no notification for later, so the pending reminders live in a file
// (written whole and atomically at every change, readable by the user only) and survive a
// restart: at launch, those that fell due while the program was not running are handed
// over at once. One timer waits for the next reminder. It runs on the monotonic clock,
// which stops during a suspend and ignores changes of the wall clock, so it never sleeps
// longer than `longestSleep`: after a resume or a clock change the wall clock is looked at
// again within that time. Main thread only.
class ReminderScheduler : public QObject
{
    Q_OBJECT

public:
    using Deliver = std::function<void(const PendingReminder &)>;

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

    // The reminders still waiting, in the order they were scheduled.
    [[nodiscard]] const std::vector<PendingReminder> &pending() const { return m_pending; }

    // How long until the timer looks at the clock again; none while nothing waits.
    [[nodiscard]] std::optional<std::chrono::milliseconds> nextCheck() const;

    // Hands over every reminder whose time has come on the wall clock, earliest first,
    // then waits for the next. What the timer runs.
    void checkNow();

    [[nodiscard]] const QString &filePath() const { return m_filePath; }

private:
    void load();
    void save() const;
    void arm();

    const QString m_filePath;
    const WallClock m_clock;
    const Deliver m_deliver;
    std::vector<PendingReminder> m_pending;
    bool m_loaded = false;
    QTimer m_timer;
};

} // namespace kestrik
