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
    const QDateTime now = m_clock.now();
    const QTimeZone zone = m_clock.zone();
    std::vector<std::pair<QDateTime, PendingReminder>> due;
    for (const PendingReminder &reminder : m_pending) {
        const QDateTime moment = reminder.dueMoment(zone);
        if (moment <= now && !m_delivering.contains(reminder.identifier)
            && !m_undelivered.contains(reminder.identifier)) {
            due.emplace_back(moment, reminder);
        }
    }
    std::stable_sort(due.begin(), due.end(), [](const auto &a, const auto &b) { return a.first < b.first; });
    for (auto &[moment, reminder] : due) {
        m_delivering.insert(reminder.identifier);
        deliver(std::move(reminder));
    }
    arm();
}

void ReminderScheduler::retryUndelivered()
{
    ++m_retries;
    m_undelivered.clear();
    checkNow();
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
        co_return;
    }
    m_delivering.remove(reminder.identifier);
    if (!taken && retries != m_retries) {
        // A service appeared while this was on its way.
        checkNow();
        co_return;
    }
    if (!taken) {
        // Kept, in the file too, until a notification service appears.
        m_undelivered.insert(reminder.identifier);
        co_return;
    }
    if (std::erase_if(m_pending, [&](const PendingReminder &kept) { return kept.identifier == reminder.identifier; })
        != 0) {
        save();
    }
}

void ReminderScheduler::arm()
{
    m_timer.stop();
    const QDateTime now = m_clock.now();
    const QTimeZone zone = m_clock.zone();
    std::optional<qint64> untilNext;
    for (const PendingReminder &reminder : m_pending) {
        // Those handed over are with the desktop, or wait for a service to appear.
        if (m_delivering.contains(reminder.identifier) || m_undelivered.contains(reminder.identifier)) {
            continue;
        }
        const qint64 until = now.msecsTo(reminder.dueMoment(zone));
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

void ReminderScheduler::save() const
{
    json::Json list = json::Json::array();
    for (const PendingReminder &reminder : m_pending) {
        list.push_back(reminder.toJson());
    }
    QDir().mkpath(QFileInfo(m_filePath).absolutePath());
    // Task names are the user's own: nobody else reads them.
    writeSmallFile(m_filePath, QByteArray::fromStdString(list.dump(2)), FileAccess::OwnerOnly);
}

} // namespace kestrik
