#pragma once

#include "features/reminders/PendingReminder.h"
#include "features/reminders/ReminderFile.h"
#include "support/WallClock.h"

#include <QCoroTask>
#include <QHash>
#include <QObject>
#include <QSet>
#include <QString>
#include <QTimer>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <list>
#include <optional>
#include <vector>

namespace kestrik {

// Holds task reminders until their time and hands each over when it comes, keeping it
// until the desktop has taken it.
//
// The desktop keeps no notification for later, so the pending reminders live in a file
// (a ReminderFile) and survive a restart: at launch, those that fell due while the program
// was not running are handed over at once. A reminder leaves the file only once the desktop
// has taken it, however long the desktop takes to say so; one it did not take (no
// notification service yet, or a refusal) is offered again after `retryInterval`, or at once
// by retryUndelivered().
//
// Due reminders go to the desktop a few at a time, the next few once it has answered for
// those before: a backlog at login neither floods a desktop that is still starting nor waits
// in one long queue of calls. The kept reminders are looked through once for the whole
// backlog, not again for each few, and the file is written when the backlog has been handed
// over, or while it lasts once a reminder taken has waited `saveInterval` to leave the file,
// whatever the others handed over with it wait for: a long backlog costs time and writes in
// proportion to its length. A new reminder is written at once. A list counts as saved only
// once it is on disk, not when it is handed to the file's writer. So after a crash, the
// reminders the desktop took in the last `saveInterval` (and while a long list was being
// written) may come a second time, as may those whose answer the end of the program cut
// off: whether the desktop took those cannot be known, and showing one twice is better
// than losing it. A normal quit writes what was taken. A list that cannot be written (a
// full or read-only disk, or too many reminders) stays in memory and is tried again at the
// next change; whoever set a reminder is told why it was not saved.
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
    // Told why a reminder could not be saved, as the user reads it.
    using Unsaved = std::function<void(const QString &)>;

    static constexpr std::chrono::milliseconds longestSleep{30'000};
    // How long a reminder the desktop did not take waits before it is offered again.
    static constexpr std::chrono::milliseconds retryInterval{30'000};
    // How many due reminders are with the desktop at once.
    static constexpr int handOverAtOnce = 4;
    // While a backlog is handed over, the longest a reminder the desktop took stays in the
    // file, on the wall clock.
    static constexpr std::chrono::milliseconds saveInterval{2'000};
    // The largest reminders file that is read.
    static constexpr qint64 maximumFileSize = ReminderFile::maximumFileSize;

    // Keeps the reminders in `filePath`; reads "now" and the time zone from `clock`.
    ReminderScheduler(QString filePath, WallClock clock, Deliver deliver, QObject *parent = nullptr);
    // finishSaving().
    ~ReminderScheduler() override;

    // Reads the kept reminders, hands over at once those already due and waits for the
    // next. Called once at launch.
    void start();

    // Keeps `reminder` until its time (one already due is handed over at once), and writes
    // the list at once. Should that write fail, `unsaved` is told why ("Couldn't save your
    // reminder: No space left on device."); the reminder is kept in memory all the same.
    void schedule(PendingReminder reminder, Unsaved unsaved = {});

    // The reminders not yet taken by the desktop, in the order they were scheduled.
    [[nodiscard]] std::vector<PendingReminder> pending() const;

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

    [[nodiscard]] const QString &filePath() const { return m_file.path(); }

    // The app quits: the list is written now if the file lags it, and so is every change
    // from now on, without waiting `saveInterval`; no more reminders are handed over (those
    // due are kept for the next start), so that the list stops changing.
    void saveForQuit();
    // Whether a list is being written, what became of it not yet known; saved() once not.
    [[nodiscard]] bool isSaving() const { return m_writing.has_value(); }
    // The app ends, however its quit went: the latest list is on disk when this returns (the
    // write under way waited for), and no thread is left writing the file.
    void finishSaving();

Q_SIGNALS:
    // The latest list handed to the file is on disk, or could not be written.
    void saved();

private:
    using Kept = std::list<PendingReminder>;

    void load();
    // The list changed: the file lags it.
    void changed();
    // Hands the list to the file; it counts as saved once written().
    void save();
    // What the file tells of the list of `version`.
    void written(std::uint64_t version, const QString &failure);
    // Saves when the backlog has been handed over, or once a reminder taken has waited
    // `saveInterval` on the wall clock; otherwise waits for that.
    void saveWhenDue();
    // Moves the hand-over on: unless some are with the desktop, hands over the next few of
    // the due reminders found by the last look, looking through all of them again first
    // when those are used up or a check asked for it.
    void advance();
    // Finds the reminders ready at `now` (into m_ready, earliest first) and when the next
    // of the others will be.
    void lookThrough(const QDateTime &now, const QTimeZone &zone);
    // Hands over the next few of m_ready.
    void handOverNext();
    // Sets the timer for m_nextReady.
    void arm();
    // The reminder's moment; for one kept without, as the wall clock of `zone` counts it.
    [[nodiscard]] QDateTime dueMoment(const PendingReminder &reminder, const QTimeZone &zone);
    // When a reminder due at `moment` is to be handed over: then, or for one the desktop
    // did not take, not before `retryInterval` after it said so.
    [[nodiscard]] QDateTime readyAt(const PendingReminder &reminder, const QDateTime &moment,
                                    const QDateTime &now) const;
    QCoro::Task<void> deliver(PendingReminder reminder);
    void keep(PendingReminder reminder);

    ReminderFile m_file;
    const WallClock m_clock;
    const Deliver m_deliver;
    // In the order they were scheduled, and by identifier.
    Kept m_pending;
    QHash<QString, Kept::iterator> m_byIdentifier;
    // The due reminders found by the last look that wait their turn, earliest first.
    std::deque<QString> m_ready;
    // A check asked to look through the reminders again before the next few are handed over.
    bool m_lookAgain = false;
    // When the next of the reminders not ready at the last look will be.
    std::optional<QDateTime> m_nextReady;
    // Identifiers of the due reminders being handed over, and of those the desktop did
    // not take, with the wall time it said so.
    QSet<QString> m_delivering;
    QHash<QString, QDateTime> m_undelivered;
    // Counts retryUndelivered(): a hand-over that fails after a service appeared tries again.
    std::uint64_t m_retries = 0;
    bool m_loaded = false;
    // Counts the changes of the list; each list handed to the file carries its count.
    std::uint64_t m_version = 0;
    // The file lags the list (a change not yet on disk, or one whose write failed), since
    // the wall time given: written at the latest `saveInterval` later.
    std::optional<QDateTime> m_unsavedSince;
    // The last list handed to the file while what became of it is not known, and the first
    // change since.
    std::optional<std::uint64_t> m_writing;
    std::optional<QDateTime> m_changedSinceWriting;
    // Those who set a reminder, with the list that first holds it, until that is on disk.
    std::vector<std::pair<std::uint64_t, Unsaved>> m_waitingForDisk;
    QTimer m_saveTimer;
    // The moments of the wall times of reminders kept without a moment, in the zone they
    // were worked out for: worked out again only when the zone changes, not at every check.
    QTimeZone m_wallTimesZone;
    QHash<qint64, QDateTime> m_wallTimeMoments;
    // The hand-over is being moved on; a move asked for meanwhile runs once it ends.
    bool m_advancing = false;
    bool m_advanceAgain = false;
    bool m_quitting = false;
    QTimer m_timer;
};

} // namespace kestrik
