#pragma once

#include "features/reminders/PendingReminder.h"
#include "support/WallClock.h"

#include <QCoroTask>
#include <QHash>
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
// over at once. A reminder leaves the file only once the desktop has taken it, however
// long the desktop takes to say so; one it did not take (no notification service yet, or
// a refusal) is offered again after `retryInterval`, or at once by retryUndelivered().
// Due reminders go to the desktop a few at a time, the next few once it has answered for
// those before: a backlog at login neither floods a desktop that is still starting nor
// waits in one long queue of calls, and those taken leave the file as each few are
// answered. A reminder whose answer the end of the program cut off stays kept and is
// offered again at the next launch: whether the desktop took it cannot be known, and
// showing it twice is better than losing it.
//
// One timer waits for the next reminder. It runs on the monotonic clock, which stops
// during a suspend and ignores changes of the wall clock, so it never sleeps longer than
// `longestSleep`: after a resume or a clock change the wall clock is looked at again
// within that time. Main thread only.
class ReminderScheduler : public QObject
{
    Q_OBJECT

public:
    // Hands a reminder to the desktop; gives whether the desktop took it.
    using Deliver = std::function<QCoro::Task<bool>(PendingReminder)>;

    static constexpr std::chrono::milliseconds longestSleep{30'000};
    // How long a reminder the desktop did not take waits before it is offered again.
    static constexpr std::chrono::milliseconds retryInterval{30'000};
    // How many due reminders are with the desktop at once.
    static constexpr int handOverAtOnce = 4;
    // The largest reminders file that is read: room for well over 100,000 reminders as they
    // are written, so a list anyone keeps is always read back whole.
    static constexpr qint64 maximumFileSize = 64 * 1024 * 1024;

    // Keeps the reminders in `filePath`; reads "now" and the time zone from `clock`.
    ReminderScheduler(QString filePath, WallClock clock, Deliver deliver, QObject *parent = nullptr);
    ~ReminderScheduler() override;

    // Reads the kept reminders, hands over at once those already due and waits for the
    // next. Called once at launch.
    void start();

    // Keeps `reminder` until its time (one already due is handed over at once).
    void schedule(PendingReminder reminder);

    // The reminders not yet taken by the desktop, in the order they were scheduled.
    [[nodiscard]] const std::vector<PendingReminder> &pending() const { return m_pending; }

    // Whether reminders are with the desktop, its answer awaited.
    [[nodiscard]] bool isHandingOver() const { return !m_delivering.isEmpty(); }

    // How long until the timer looks at the clock again; none while nothing waits.
    [[nodiscard]] std::optional<std::chrono::milliseconds> nextCheck() const;

    // Hands over the reminders whose time has come on the wall clock, earliest first and a
    // few at a time, and those the desktop did not take whose time to be offered again has
    // come; then waits for the next. What the timer runs.
    void checkNow();
    // The desktop can take notifications again: hands over once more the reminders it did
    // not take, without waiting for their time to be offered again.
    void retryUndelivered();

    [[nodiscard]] const QString &filePath() const { return m_filePath; }

private:
    void load();
    void save();
    // Hands over the next few reminders due at `now`, unless some are with the desktop.
    void handOverDue(const QDateTime &now, const QTimeZone &zone);
    // The reminder's moment; for one kept without, as the wall clock of `zone` counts it.
    [[nodiscard]] QDateTime dueMoment(const PendingReminder &reminder, const QTimeZone &zone);
    // When a reminder due at `moment` is to be handed over: then, or for one the desktop
    // did not take, not before `retryInterval` after it said so.
    [[nodiscard]] QDateTime readyAt(const PendingReminder &reminder, const QDateTime &moment,
                                    const QDateTime &now) const;
    void arm(const QTimeZone &zone);
    QCoro::Task<void> deliver(PendingReminder reminder);

    const QString m_filePath;
    const WallClock m_clock;
    const Deliver m_deliver;
    std::vector<PendingReminder> m_pending;
    // Identifiers of the due reminders being handed over, and of those the desktop did
    // not take, with the wall time it said so.
    QSet<QString> m_delivering;
    QHash<QString, QDateTime> m_undelivered;
    // Counts retryUndelivered(): a hand-over that fails after a service appeared tries again.
    std::uint64_t m_retries = 0;
    bool m_loaded = false;
    // Reminders taken by the desktop since the file was last written.
    bool m_unsaved = false;
    // The moments of the wall times of reminders kept without a moment, in the zone they
    // were worked out for: worked out again only when the zone changes, not at every check.
    QTimeZone m_wallTimesZone;
    QHash<qint64, QDateTime> m_wallTimeMoments;
    // A check is running; one asked for meanwhile runs once it ends.
    bool m_checking = false;
    bool m_checkAgain = false;
    QTimer m_timer;
};

} // namespace kestrik
