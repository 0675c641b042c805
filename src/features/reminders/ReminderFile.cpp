#include "features/reminders/ReminderFile.h"

#include "support/SerialQueue.h"
#include "support/SmallFile.h"

#include <QDir>
#include <QFileInfo>
#include <QMutexLocker>
#include <QSet>

#include <utility>

namespace kestrik {

namespace {

std::function<void()> &afterSetAside()
{
    static std::function<void()> hook;
    return hook;
}

std::function<void()> &beforeWrite()
{
    static std::function<void()> hook;
    return hook;
}

QString reasonOf(const std::error_code &failure)
{
    return QString::fromStdString(failure.message());
}

} // namespace

ReminderFile::ReminderFile(QString path, Written written)
    : m_path(std::move(path))
    , m_written(std::move(written))
    , m_context(std::make_unique<QObject>())
    , m_waiting(std::make_shared<Waiting>())
{
}

void ReminderFile::setAfterSetAsideForTesting(std::function<void()> hook)
{
    afterSetAside() = std::move(hook);
}

void ReminderFile::setBeforeWriteForTesting(std::function<void()> hook)
{
    beforeWrite() = std::move(hook);
}

ReminderFile::~ReminderFile()
{
    finish();
}

void ReminderFile::finish()
{
    // A list still waiting is written here, not by the writer once the write under way ends.
    std::optional<std::vector<PendingReminder>> last;
    {
        const QMutexLocker lock(&m_waiting->mutex);
        last.swap(m_waiting->list);
    }
    if (m_writer) {
        // Ends after the write under way; a write asked for later starts a writer of its own.
        m_writer.reset();
        const QMutexLocker lock(&m_waiting->mutex);
        m_waiting->posted = false;
    }
    if (last) {
        writeNow(m_path, *last, *m_waiting);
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
        }, [&] {
            // Nested too deeply, or of too many values: no reminder is.
            m_setAside = true;
        });
    } catch (const json::DecodingError &) {
        // Cut off, or damaged further on: the entries read before are kept.
        m_setAside = true;
    }
    return reminders;
}

void ReminderFile::write(std::vector<PendingReminder> reminders, std::uint64_t version)
{
    if (m_setAside) {
        // Rather keep the change in memory only than write over what could not be kept.
        if (const std::error_code failure = setAsideUnreadable(m_path)) {
            tell(version, reasonOf(failure));
            return;
        }
        m_setAside = false;
        {
            const QMutexLocker lock(&m_waiting->mutex);
            m_waiting->inPlace = InPlace::KeptAside;
        }
        if (afterSetAside()) {
            afterSetAside()();
        }
    }
    const bool large = reminders.size() >= writtenAsideFrom;
    {
        const QMutexLocker lock(&m_waiting->mutex);
        if (!m_waiting->posted && !large) {
            // Nothing is being written: a short list is written at once, still in order.
            m_waiting->list.reset();
        } else {
            m_waiting->list = std::move(reminders);
            m_waiting->version = version;
            if (m_waiting->posted) {
                // The writer takes it when it is done with the list before.
                return;
            }
            m_waiting->posted = true;
        }
    }
    if (!large) {
        tell(version, writeNow(m_path, reminders, *m_waiting));
        return;
    }
    if (!m_writer) {
        m_writer = std::make_unique<SerialQueue>(QStringLiteral("reminders file"));
    }
    // The file outlives its writer's thread: the destructor ends that first.
    m_writer->post([this, path = m_path, waiting = m_waiting] {
        for (;;) {
            std::vector<PendingReminder> list;
            std::uint64_t listVersion = 0;
            {
                const QMutexLocker lock(&waiting->mutex);
                if (!waiting->list) {
                    waiting->posted = false;
                    return;
                }
                list = std::move(*waiting->list);
                listVersion = waiting->version;
                waiting->list.reset();
            }
            QMetaObject::invokeMethod(
                m_context.get(),
                [this, listVersion, failure = writeNow(path, list, *waiting)] { tell(listVersion, failure); },
                Qt::QueuedConnection);
        }
    });
}

void ReminderFile::tell(std::uint64_t version, const QString &failure) const
{
    if (m_written) {
        m_written(version, failure);
    }
}

QByteArray ReminderFile::encode(const std::vector<PendingReminder> &reminders)
{
    json::Json list = json::Json::array();
    for (const PendingReminder &reminder : reminders) {
        list.push_back(reminder.toJson());
    }
    return QByteArray::fromStdString(list.dump(2));
}

QString ReminderFile::writeNow(const QString &path, const std::vector<PendingReminder> &reminders, Waiting &waiting)
{
    if (beforeWrite()) {
        beforeWrite()();
    }
    const QByteArray bytes = encode(reminders);
    // A list the next start could not read whole is not written: the file keeps the last
    // list that fits.
    if (bytes.size() > maximumFileSize) {
        return QStringLiteral("Too many reminders are waiting");
    }
    QDir().mkpath(QFileInfo(path).absolutePath());
    InPlace inPlace = InPlace::TheUsersFile;
    {
        const QMutexLocker lock(&waiting.mutex);
        inPlace = waiting.inPlace;
    }
    // Task names are the user's own: nobody else reads them.
    if (const std::error_code failure = writeSmallFile(path, bytes, FileAccess::OwnerOnly, inPlace)) {
        return reasonOf(failure);
    }
    const QMutexLocker lock(&waiting.mutex);
    waiting.inPlace = InPlace::TheUsersFile;
    return {};
}

} // namespace kestrik
