#pragma once

#include "features/reminders/PendingReminder.h"
#include "support/SmallFile.h"

#include <QByteArray>
#include <QMutex>
#include <QObject>
#include <QString>

#include <cstddef>
#include <cstdint>
#include <functional>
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
// one reminder twice, cut off, an entry too deep or too large) is kept under a name of its own
// before anything takes its place: what it held is never written over, and until the new
// list replaces it whole it stays where it is, so a kill in between loses no reminder. The
// entries that do read are the reminders it holds. Each write replaces the whole file atomically; a long
// list is written on a thread of its own, the latest list winning over any not yet written,
// so the interface never waits for the disk. Each list handed over carries a version, and
// the owner is told once the list of a version is on disk, or why it could not be written.
class ReminderFile
{
public:
    // Told on the thread that made the file: the list of `version` is on disk (no failure),
    // or why the file keeps what it held ("No space left on device"). A list that a later
    // one took the place of before it was written is not told of.
    using Written = std::function<void(std::uint64_t version, const QString &failure)>;

    // The largest file that is read: room for some 200,000 reminders as they are written. A
    // list that would take more is not written, so every file written is read back whole.
    static constexpr qint64 maximumFileSize = 64 * 1024 * 1024;
    // From this many reminders on, the list is written on the writer's thread.
    static constexpr std::size_t writtenAsideFrom = 500;

    explicit ReminderFile(QString path, Written written = {});
    // finish(): a quit loses no change.
    ~ReminderFile();
    ReminderFile(const ReminderFile &) = delete;
    ReminderFile &operator=(const ReminderFile &) = delete;

    [[nodiscard]] const QString &path() const { return m_path; }

    // The reminders the file holds, in its order; the readable ones of a file that is set
    // aside. Called once, before the first write.
    std::vector<PendingReminder> read();

    // Makes `reminders`, the list of `version`, the whole file, and tells how that went: at
    // once for a short list, once written for a long one. A file that did not read is kept
    // aside first; should that fail, nothing is written over it, and a later write tries
    // again.
    void write(std::vector<PendingReminder> reminders, std::uint64_t version);

    // Waits for the write under way, then writes the latest list not yet written, here and
    // untold; the writer's thread has ended by then. For the end of the app, which leaves no
    // thread working on the file.
    void finish();

    // Runs right after a file that did not read has been kept aside, before the new list is
    // written: the moment a kill may strike in between.
    static void setAfterSetAsideForTesting(std::function<void()> hook);
    // Runs on the thread that writes a list, before it writes: a write under way, held.
    static void setBeforeWriteForTesting(std::function<void()> hook);

    // The bytes of the file for `reminders`.
    [[nodiscard]] static QByteArray encode(const std::vector<PendingReminder> &reminders);

private:
    // The list waiting for the writer's thread, shared with it.
    struct Waiting
    {
        QMutex mutex;
        std::optional<std::vector<PendingReminder>> list;
        std::uint64_t version = 0;
        // The writer's thread has been asked to write and has not yet found nothing left.
        bool posted = false;
        // What lies at the path. Once a file that did not read is kept aside, the lists
        // written take its place, whatever it is, until one is on disk.
        InPlace inPlace = InPlace::TheUsersFile;
    };

    // Why the list is not on disk; empty once it is.
    static QString writeNow(const QString &path, const std::vector<PendingReminder> &reminders, Waiting &waiting);
    void tell(std::uint64_t version, const QString &failure) const;

    const QString m_path;
    const Written m_written;
    // Where the writer's thread tells of a list written: the thread that made the file.
    const std::unique_ptr<QObject> m_context;
    bool m_setAside = false;
    const std::shared_ptr<Waiting> m_waiting;
    std::unique_ptr<SerialQueue> m_writer;
};

} // namespace kestrik
