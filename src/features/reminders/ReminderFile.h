#pragma once

#include "features/reminders/PendingReminder.h"

#include <QByteArray>
#include <QMutex>
#include <QString>

#include <cstddef>
#include <memory>
#include <optional>
#include <vector>

namespace kestrik {

class SerialQueue;

// The file that keeps the pending reminders between runs: one JSON array of their records,
// indented, readable by the user only, as earlier versions wrote and read it.
//
// It is read once, entry by entry: memory holds the reminders read, never the whole document,
// so a list of any length within `maximumFileSize` comes back whole. A file that is there but
// does not read whole (larger than that, not JSON, not a list, an entry that does not read,
// one reminder twice) is set aside under a name of its own before anything takes its place:
// what it held is never written over. Each write replaces the whole file atomically; a long
// list is written on a thread of its own, the latest list winning over any not yet written,
// so the interface never waits for the disk.
class ReminderFile
{
public:
    // The largest file that is read: room for some 200,000 reminders as they are written. A
    // list that would take more is not written, so every file written is read back whole.
    static constexpr qint64 maximumFileSize = 64 * 1024 * 1024;
    // From this many reminders on, the list is written on the writer's thread.
    static constexpr std::size_t writtenAsideFrom = 500;

    explicit ReminderFile(QString path);
    // Waits for the write under way, then writes the latest list not yet written: a quit
    // loses no change.
    ~ReminderFile();
    ReminderFile(const ReminderFile &) = delete;
    ReminderFile &operator=(const ReminderFile &) = delete;

    [[nodiscard]] const QString &path() const { return m_path; }

    // The reminders the file holds, in its order; the readable ones of a file that is set
    // aside. Called once, before the first write.
    std::vector<PendingReminder> read();

    // Makes `reminders` the whole file. False when a file that did not read could not be set
    // aside: nothing is written over it then, and a later write tries again.
    bool write(std::vector<PendingReminder> reminders);

    // The bytes of the file for `reminders`.
    [[nodiscard]] static QByteArray encode(const std::vector<PendingReminder> &reminders);

private:
    // The list waiting for the writer's thread, shared with it.
    struct Waiting
    {
        QMutex mutex;
        std::optional<std::vector<PendingReminder>> list;
        // The writer's thread has been asked to write and has not yet found nothing left.
        bool posted = false;
    };

    static void writeNow(const QString &path, const std::vector<PendingReminder> &reminders);

    const QString m_path;
    bool m_setAside = false;
    const std::shared_ptr<Waiting> m_waiting;
    std::unique_ptr<SerialQueue> m_writer;
};

} // namespace kestrik
