#include "features/reminders/ReminderScheduler.h"

#include <QPointer>

#include <algorithm>

namespace kestrik {

ReminderScheduler::ReminderScheduler(QString filePath, WallClock clock, Deliver deliver, QObject *parent)
    : QObject(parent)
    , m_file(std::move(filePath), [this](std::uint64_t version, const QString &failure) { written(version, failure); })
    , m_clock(clock.now ? std::move(clock) : WallClock::system())
    , m_deliver(std::move(deliver))
{
    m_timer.setSingleShot(true);
    m_timer.setTimerType(Qt::PreciseTimer);
    connect(&m_timer, &QTimer::timeout, this, &ReminderScheduler::checkNow);
    m_saveTimer.setSingleShot(true);
    connect(&m_saveTimer, &QTimer::timeout, this, &ReminderScheduler::saveWhenDue);
}

ReminderScheduler::~ReminderScheduler()
{
    finishSaving();
}

void ReminderScheduler::finishSaving()
{
    // Those the desktop took while a backlog was handed over, or while others of their few
    // were still awaited, and a list whose write failed.
    if (m_unsavedSince && !(m_writing && !m_changedSinceWriting)) {
        save();
    }
    m_file.finish();
}

void ReminderScheduler::start()
{
    load();
    checkNow();
}

void ReminderScheduler::schedule(PendingReminder reminder, Unsaved unsaved)
{
    load();
    keep(std::move(reminder));
    changed();
    if (unsaved) {
        m_waitingForDisk.emplace_back(m_version, std::move(unsaved));
    }
    save();
    checkNow();
}

std::vector<PendingReminder> ReminderScheduler::pending() const
{
    return {m_pending.begin(), m_pending.end()};
}

std::optional<std::chrono::milliseconds> ReminderScheduler::nextCheck() const
{
    if (!m_timer.isActive()) {
        return std::nullopt;
    }
    return m_timer.remainingTimeAsDuration();
}

void ReminderScheduler::checkNow()
{
    load();
    m_lookAgain = true;
    advance();
}

void ReminderScheduler::retryUndelivered()
{
    ++m_retries;
    m_undelivered.clear();
    checkNow();
}

void ReminderScheduler::saveForQuit()
{
    m_quitting = true;
    m_timer.stop();
    saveWhenDue();
}

void ReminderScheduler::advance()
{
    if (m_quitting) {
        // Whatever the desktop took meanwhile leaves the file now; nothing more is handed over.
        saveWhenDue();
        return;
    }
    // A hand-over the desktop answers at once ends within this move: the move it asks for
    // runs once this one is done rather than inside it.
    if (m_advancing) {
        m_advanceAgain = true;
        return;
    }
    m_advancing = true;
    // Read once per move, not per reminder: the user may have moved since the last check.
    const QDateTime now = m_clock.now();
    const QTimeZone zone = m_clock.zone();
    bool looked = false;
    do {
        m_advanceAgain = false;
        if (!m_delivering.isEmpty()) {
            // Those due wait for the desktop's answer; a look asked for comes then.
            break;
        }
        if (m_lookAgain || m_ready.empty()) {
            m_lookAgain = false;
            lookThrough(now, zone);
            looked = true;
        }
        handOverNext();
    } while (m_advanceAgain);
    m_advancing = false;
    if (looked) {
        arm();
    }
    saveWhenDue();
}

QDateTime ReminderScheduler::dueMoment(const PendingReminder &reminder, const QTimeZone &zone)
{
    if (reminder.moment) {
        return *reminder.moment;
    }
    if (zone != m_wallTimesZone) {
        m_wallTimesZone = zone;
        m_wallTimeMoments.clear();
    }
    const QDateTime wallTime(reminder.date, reminder.time, QTimeZone::utc());
    const qint64 key = wallTime.toMSecsSinceEpoch();
    auto found = m_wallTimeMoments.constFind(key);
    if (found == m_wallTimeMoments.constEnd()) {
        found = m_wallTimeMoments.insert(key, reminder.dueMoment(zone));
    }
    return *found;
}

QDateTime ReminderScheduler::readyAt(const PendingReminder &reminder, const QDateTime &moment,
                                     const QDateTime &now) const
{
    const auto refused = m_undelivered.constFind(reminder.identifier);
    if (refused == m_undelivered.constEnd()) {
        return moment;
    }
    // A wall clock put back since the refusal counts as the wait being over.
    const QDateTime again = now < *refused ? now : refused->addMSecs(retryInterval.count());
    return std::max(moment, again);
}

void ReminderScheduler::lookThrough(const QDateTime &now, const QTimeZone &zone)
{
    // Earliest first; the same moment in the order they were scheduled.
    std::vector<std::pair<QDateTime, const QString *>> ready;
    m_nextReady.reset();
    for (const PendingReminder &reminder : m_pending) {
        if (m_delivering.contains(reminder.identifier)) {
            continue;
        }
        const QDateTime moment = dueMoment(reminder, zone);
        const QDateTime at = readyAt(reminder, moment, now);
        if (at <= now) {
            ready.emplace_back(moment, &reminder.identifier);
        } else if (!m_nextReady || at < *m_nextReady) {
            m_nextReady = at;
        }
    }
    std::stable_sort(ready.begin(), ready.end(),
                     [](const auto &a, const auto &b) { return a.first < b.first; });
    m_ready.clear();
    for (const auto &[moment, identifier] : ready) {
        m_ready.push_back(*identifier);
    }
}

void ReminderScheduler::handOverNext()
{
    // Copied first: a desktop that answers at once changes the list.
    std::vector<PendingReminder> batch;
    while (batch.size() < std::size_t(handOverAtOnce) && !m_ready.empty()) {
        const QString identifier = std::move(m_ready.front());
        m_ready.pop_front();
        const auto kept = m_byIdentifier.constFind(identifier);
        if (kept == m_byIdentifier.constEnd() || m_delivering.contains(identifier)) {
            continue;
        }
        batch.push_back(**kept);
        m_delivering.insert(identifier);
        m_undelivered.remove(identifier);
    }
    for (PendingReminder &reminder : batch) {
        deliver(std::move(reminder));
    }
}

QCoro::Task<void> ReminderScheduler::deliver(PendingReminder reminder)
{
    QPointer<ReminderScheduler> self(this);
    const std::uint64_t retries = m_retries;
    bool taken = false;
    if (m_deliver) {
        taken = co_await m_deliver(reminder);
    }
    if (!self) {
        // The program ended first: the reminder stays in the file.
        co_return;
    }
    m_delivering.remove(reminder.identifier);
    if (taken) {
        const auto kept = m_byIdentifier.find(reminder.identifier);
        if (kept != m_byIdentifier.end()) {
            m_pending.erase(*kept);
            m_byIdentifier.erase(kept);
            changed();
        }
    } else if (retries == m_retries) {
        // Kept, in the file too, and offered again after a while or once a service appears.
        m_undelivered.insert(reminder.identifier, m_clock.now());
    }
    // Otherwise a service appeared while it was on its way: it is offered again at once.
    if (m_delivering.isEmpty() || m_quitting) {
        // The desktop has answered for these few: the next few.
        advance();
    } else if (m_unsavedSince && !m_writing && !m_saveTimer.isActive()) {
        // One taken leaves the file in time while the others of its few are awaited; should
        // they all answer first, their last answer writes them together.
        const qint64 waited = m_unsavedSince->msecsTo(m_clock.now());
        m_saveTimer.start(std::chrono::milliseconds(waited < 0 ? 0 : std::max<qint64>(saveInterval.count() - waited, 0)));
    }
}

void ReminderScheduler::arm()
{
    m_timer.stop();
    if (!m_nextReady) {
        return;
    }
    // Counted from the clock now, not from the look: a moment that came while reminders
    // were handed over, or is due by less than a millisecond, still waits one, and the
    // check that follows finds it due.
    const qint64 until = m_clock.now().msecsTo(*m_nextReady);
    m_timer.start(std::chrono::milliseconds(std::clamp<qint64>(until, 1, longestSleep.count())));
}

void ReminderScheduler::saveWhenDue()
{
    // A list being written says when it is on disk; what changed since waits for that.
    if (!m_unsavedSince || m_writing) {
        return;
    }
    const bool handedOver = m_delivering.isEmpty() && m_ready.empty();
    // A wall clock put back since counts as the wait being over.
    const qint64 waited = m_unsavedSince->msecsTo(m_clock.now());
    if (handedOver || m_quitting || waited < 0 || waited >= saveInterval.count()) {
        save();
    } else if (!m_saveTimer.isActive()) {
        m_saveTimer.start(std::chrono::milliseconds(saveInterval.count() - waited));
    }
}

void ReminderScheduler::load()
{
    if (m_loaded) {
        return;
    }
    m_loaded = true;
    for (PendingReminder &reminder : m_file.read()) {
        keep(std::move(reminder));
    }
}

void ReminderScheduler::keep(PendingReminder reminder)
{
    if (m_byIdentifier.contains(reminder.identifier)) {
        return;
    }
    const QString identifier = reminder.identifier;
    m_pending.push_back(std::move(reminder));
    m_byIdentifier.insert(identifier, std::prev(m_pending.end()));
}

void ReminderScheduler::changed()
{
    ++m_version;
    const QDateTime now = m_clock.now();
    if (!m_unsavedSince) {
        m_unsavedSince = now;
    }
    if (m_writing && !m_changedSinceWriting) {
        m_changedSinceWriting = now;
    }
}

void ReminderScheduler::save()
{
    m_saveTimer.stop();
    m_writing = m_version;
    m_changedSinceWriting.reset();
    m_file.write(pending(), m_version);
}

void ReminderScheduler::written(std::uint64_t version, const QString &failure)
{
    // An earlier list written or failed while a later one is on its way changes nothing
    // that the later one does not settle.
    const bool latest = m_writing == version;
    if (latest) {
        m_writing.reset();
        if (failure.isEmpty()) {
            // What changed while it was written has waited since then.
            m_unsavedSince = m_changedSinceWriting;
        }
        // Otherwise the list stays in memory, and the next change or answer tries again.
    }
    if (failure.isEmpty() || latest) {
        QString text;
        if (!failure.isEmpty()) {
            text = QStringLiteral("Couldn't save your reminder: ") + failure;
            if (!text.endsWith(QLatin1Char('.'))) {
                text += QLatin1Char('.');
            }
        }
        std::vector<Unsaved> told;
        std::erase_if(m_waitingForDisk, [&](auto &waiting) {
            if (waiting.first > version) {
                return false;
            }
            if (!failure.isEmpty()) {
                told.push_back(std::move(waiting.second));
            }
            return true;
        });
        for (const Unsaved &tell : told) {
            tell(text);
        }
    }
    if (latest && failure.isEmpty()) {
        saveWhenDue();
    }
    if (latest && !m_writing) {
        Q_EMIT saved();
    }
}

} // namespace kestrik
