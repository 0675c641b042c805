#include "features/reminders/ReminderFile.h"

#include "support/SerialQueue.h"
#include "support/SmallFile.h"

#include <QDir>
#include <QFileInfo>
#include <QMutexLocker>
#include <QSet>

#include <utility>

namespace kestrik {

ReminderFile::ReminderFile(QString path)
    : m_path(std::move(path))
    , m_waiting(std::make_shared<Waiting>())
{
}

ReminderFile::~ReminderFile()
{
    if (m_writer) {
        // Ends after the write under way; a list still waiting is written here instead.
        m_writer->shutDown();
    }
    std::optional<std::vector<PendingReminder>> last;
    {
        const QMutexLocker lock(&m_waiting->mutex);
        last.swap(m_waiting->list);
    }
    if (last) {
        writeNow(m_path, *last);
    }
}

std::vector<PendingReminder> ReminderFile::read()
{
    // Only a regular file within the size limit is read. A named pipe in its place is never
    // waited on; it, a larger file and one that does not read hold nothing to remind of, and
    // are set aside before the first write.
    const SmallFileContents file = readSmallFile(m_path, maximumFileSize);
    switch (file.outcome) {
    case SmallFileContents::Outcome::Missing:
        return {};
    case SmallFileContents::Outcome::Unreadable:
        m_setAside = true;
        return {};
    case SmallFileContents::Outcome::Read:
        break;
    }
    std::vector<PendingReminder> reminders;
    QSet<QString> identifiers;
    try {
        json::parseArray(file.bytes, [&](json::Json &&entry) {
            // One entry that does not read, or a reminder kept twice, is left out; the others
            // still come, and the file keeps them all once it is set aside.
            try {
                PendingReminder reminder = PendingReminder::fromJson(entry);
                if (identifiers.contains(reminder.identifier)) {
                    m_setAside = true;
                    return;
                }
                identifiers.insert(reminder.identifier);
                reminders.push_back(std::move(reminder));
            } catch (const json::DecodingError &) {
                m_setAside = true;
            }
        });
    } catch (const json::DecodingError &) {
        // Damaged as a whole: nothing of it is taken for a reminder.
        m_setAside = true;
        return {};
    }
    return reminders;
}

bool ReminderFile::write(std::vector<PendingReminder> reminders)
{
    if (m_setAside) {
        // Rather keep the change in memory only than write over what could not be kept.
        if (setAsideUnreadable(m_path)) {
            return false;
        }
        m_setAside = false;
    }
    const bool large = reminders.size() >= writtenAsideFrom;
    {
        const QMutexLocker lock(&m_waiting->mutex);
        if (!m_waiting->posted && !large) {
            // Nothing is being written: a short list is written at once, still in order.
            m_waiting->list.reset();
        } else {
            m_waiting->list = std::move(reminders);
            if (m_waiting->posted) {
                // The writer takes it when it is done with the list before.
                return true;
            }
            m_waiting->posted = true;
        }
    }
    if (!large) {
        writeNow(m_path, reminders);
        return true;
    }
    if (!m_writer) {
        m_writer = std::make_unique<SerialQueue>(QStringLiteral("reminders file"));
    }
    m_writer->post([path = m_path, waiting = m_waiting] {
        for (;;) {
            std::vector<PendingReminder> list;
            {
                const QMutexLocker lock(&waiting->mutex);
                if (!waiting->list) {
                    waiting->posted = false;
                    return;
                }
                list = std::move(*waiting->list);
                waiting->list.reset();
            }
            writeNow(path, list);
        }
    });
    return true;
}

QByteArray ReminderFile::encode(const std::vector<PendingReminder> &reminders)
{
    json::Json list = json::Json::array();
    for (const PendingReminder &reminder : reminders) {
        list.push_back(reminder.toJson());
    }
    return QByteArray::fromStdString(list.dump(2));
}

void ReminderFile::writeNow(const QString &path, const std::vector<PendingReminder> &reminders)
{
    const QByteArray bytes = encode(reminders);
    // A list the next start could not read whole is not written: the file keeps the last
    // list that fits.
    if (bytes.size() > maximumFileSize) {
        return;
    }
    QDir().mkpath(QFileInfo(path).absolutePath());
    // Task names are the user's own: nobody else reads them.
    writeSmallFile(path, bytes, FileAccess::OwnerOnly);
}

} // namespace kestrik
