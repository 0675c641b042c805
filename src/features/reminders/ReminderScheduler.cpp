#include "features/reminders/ReminderScheduler.h"

#include "support/SmallFile.h"

#include <QDir>
#include <QFileInfo>
#include <QPointer>

#include <algorithm>

namespace kestrik {

ReminderScheduler::ReminderScheduler(QString filePath, WallClock clock, Deliver deliver, QObject *parent)
    : QObject(parent)
    , m_filePath(std::move(filePath))
    , m_clock(clock.now ? std::move(clock) : WallClock::system())
    , m_deliver(std::move(deliver))
{
    m_timer.setSingleShot(true);
    m_timer.setTimerType(Qt::PreciseTimer);
    connect(&m_timer, &QTimer::timeout, this, &ReminderScheduler::checkNow);
}

ReminderScheduler::~ReminderScheduler()
{
    // Those the desktop took while others of their few were still awaited.
    if (m_unsaved) {
        save();
    }
}

void ReminderScheduler::start()
{
    load();
    checkNow();
}

void ReminderScheduler::schedule(PendingReminder reminder)
{
    load();
    m_pending.push_back(std::move(reminder));
    save();
    checkNow();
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
    // A hand-over the desktop answers at once ends within this check: the check it asks
    // for runs once this one is done rather than inside it.
    if (m_checking) {
        m_checkAgain = true;
        return;
    }
    m_checking = true;
    const QDateTime now = m_clock.now();
    // Read once per check, not per reminder: the user may have moved since the last check.
    const QTimeZone zone = m_clock.zone();
    do {
        m_checkAgain = false;
        handOverDue(now, zone);
    } while (m_checkAgain);
    m_checking = false;
    arm(zone);
}

void ReminderScheduler::retryUndelivered()
{
    ++m_retries;
    m_undelivered.clear();
    checkNow();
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

void ReminderScheduler::handOverDue(const QDateTime &now, const QTimeZone &zone)
{
    if (!m_delivering.isEmpty()) {
        return;
    }
    // Earliest first; the same moment in the order they were scheduled.
    std::vector<std::pair<QDateTime, std::size_t>> ready;
    for (std::size_t i = 0; i < m_pending.size(); ++i) {
        const QDateTime moment = dueMoment(m_pending[i], zone);
        if (readyAt(m_pending[i], moment, now) <= now) {
            ready.emplace_back(moment, i);
        }
    }
    const auto few = std::min<std::size_t>(ready.size(), handOverAtOnce);
    std::partial_sort(ready.begin(), ready.begin() + static_cast<std::ptrdiff_t>(few), ready.end());
    // Copied first: a desktop that answers at once changes the list.
    std::vector<PendingReminder> batch;
    for (std::size_t i = 0; i < few; ++i) {
        batch.push_back(m_pending[ready[i].second]);
        m_delivering.insert(batch.back().identifier);
        m_undelivered.remove(batch.back().identifier);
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
        if (std::erase_if(m_pending,
                          [&](const PendingReminder &kept) { return kept.identifier == reminder.identifier; })
            != 0) {
            m_unsaved = true;
        }
    } else if (retries == m_retries) {
        // Kept, in the file too, and offered again after a while or once a service appears.
        m_undelivered.insert(reminder.identifier, m_clock.now());
    }
    // Otherwise a service appeared while it was on its way: it is offered again at once.
    if (m_delivering.isEmpty()) {
        // One write for the few the desktop answered, then the next few.
        if (m_unsaved) {
            save();
        }
        checkNow();
    }
}

void ReminderScheduler::arm(const QTimeZone &zone)
{
    m_timer.stop();
    const QDateTime now = m_clock.now();
    const bool busy = !m_delivering.isEmpty();
    std::optional<qint64> untilNext;
    for (const PendingReminder &reminder : m_pending) {
        if (m_delivering.contains(reminder.identifier)) {
            continue;
        }
        const qint64 until = now.msecsTo(readyAt(reminder, dueMoment(reminder, zone), now));
        // While the desktop has some, those already due wait for its answer, not for the timer.
        if (busy && until <= 0) {
            continue;
        }
        if (!untilNext || until < *untilNext) {
            untilNext = until;
        }
    }
    if (!untilNext) {
        return;
    }
    // A moment that came since the check, or is due by less than a millisecond, still
    // waits one: the check that follows finds it due.
    m_timer.start(std::chrono::milliseconds(std::clamp<qint64>(*untilNext, 1, longestSleep.count())));
}

void ReminderScheduler::load()
{
    if (m_loaded) {
        return;
    }
    m_loaded = true;
    // Only a regular file within the size limit is read. A named pipe in its place is never
    // waited on, and neither it nor an oversized or too deeply nested file holds anything
    // to remind of: the next change replaces it.
    const SmallFileContents file = readSmallFile(m_filePath, maximumFileSize);
    if (file.outcome != SmallFileContents::Outcome::Read) {
        return;
    }
    try {
        const json::Json list = json::parse(file.bytes);
        if (!list.is_array()) {
            return;
        }
        // One entry that does not read is dropped; the others still come.
        for (const json::Json &entry : list) {
            try {
                m_pending.push_back(PendingReminder::fromJson(entry));
            } catch (const json::DecodingError &) {
            }
        }
    } catch (const json::DecodingError &) {
        // A file that is not JSON holds nothing to remind of; the next change replaces it.
    }
}

void ReminderScheduler::save()
{
    m_unsaved = false;
    json::Json list = json::Json::array();
    for (const PendingReminder &reminder : m_pending) {
        list.push_back(reminder.toJson());
    }
    QDir().mkpath(QFileInfo(m_filePath).absolutePath());
    // Task names are the user's own: nobody else reads them.
    writeSmallFile(m_filePath, QByteArray::fromStdString(list.dump(2)), FileAccess::OwnerOnly);
}

} // namespace kestrik
