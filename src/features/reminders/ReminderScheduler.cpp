#include "features/reminders/ReminderScheduler.h"

#include "support/SmallFile.h"

#include <QDir>
#include <QFileInfo>
#include <QSaveFile>

#include <algorithm>
#include <limits>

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
    std::vector<std::pair<QDateTime, PendingReminder>> due;
    std::vector<PendingReminder> waiting;
    for (PendingReminder &reminder : m_pending) {
        const QDateTime moment = reminder.dueMoment(m_clock.zone());
        if (moment <= now) {
            due.emplace_back(moment, std::move(reminder));
        } else {
            waiting.push_back(std::move(reminder));
        }
    }
    m_pending = std::move(waiting);
    if (!due.empty()) {
        // Off the file first: a reminder is handed over once, whatever happens next.
        save();
        std::stable_sort(due.begin(), due.end(), [](const auto &a, const auto &b) { return a.first < b.first; });
        for (const auto &[moment, reminder] : due) {
            if (m_deliver) {
                m_deliver(reminder);
            }
        }
    }
    arm();
}

void ReminderScheduler::arm()
{
    m_timer.stop();
    if (m_pending.empty()) {
        return;
    }
    const QDateTime now = m_clock.now();
    qint64 untilNext = std::numeric_limits<qint64>::max();
    for (const PendingReminder &reminder : m_pending) {
        untilNext = std::min(untilNext, now.msecsTo(reminder.dueMoment(m_clock.zone())));
    }
    // A moment that is due by less than a millisecond still waits one: the check that
    // follows finds it due.
    const qint64 wait = std::clamp<qint64>(untilNext, 1, longestSleep.count());
    m_timer.start(std::chrono::milliseconds(wait));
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
    QSaveFile file(m_filePath);
    if (!file.open(QIODevice::WriteOnly)) {
        return;
    }
    // Task names are the user's own: nobody else reads them.
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    const QByteArray bytes = QByteArray::fromStdString(list.dump(2));
    if (file.write(bytes) != bytes.size()) {
        file.cancelWriting();
        return;
    }
    file.commit();
}

} // namespace kestrik
