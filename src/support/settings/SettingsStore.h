#pragma once

#include "support/settings/AppSettings.h"

#include <QObject>
#include <QString>

#include <system_error>
#include <utility>

namespace kestrik {

// Owns the settings record and its file, "<data folder>/settings.json".
//
// The record is observed as one unit: every change, of one field or of the whole record,
// emits settingsAboutToChange(), stores the value, rewrites the whole file and then emits
// settingsChanged(). A change that leaves the record equal is still written and announced.
// Main thread only; the file is read once, at construction, and never again.
class SettingsStore : public QObject
{
    Q_OBJECT

public:
    // The largest settings file that is read; a larger one is unreadable. Quick links,
    // accounts and templates come nowhere near it.
    static constexpr qint64 maximumFileSize = 16 * 1024 * 1024;

    // Creates the data folder when missing and reads the file. Never fails and never writes:
    // a missing or unreadable file gives the defaults. Only a regular file of at most
    // `maximumFileSize` bytes is read; a folder, a named pipe or a device in its place is
    // unreadable and is set aside, like a file that does not read, before the first write.
    explicit SettingsStore(QObject *parent = nullptr);

    // Removes what an interrupted write left in the data folder (the writer's temporary
    // file, which a kill between writing and renaming leaves behind). For start-up, while
    // no other process writes these settings.
    static void removeUnfinishedWrites();

    // The current record, by value: a later change does not alter a copy already taken.
    [[nodiscard]] AppSettings settings() const { return m_settings; }
    [[nodiscard]] const QString &fileURL() const { return m_fileURL; }

    void setSettings(AppSettings settings);

    // Changes the record in place: `change` is called with a copy, which then replaces the
    // record as one write.
    template<class Change>
    void mutate(Change &&change)
    {
        AppSettings next = m_settings;
        std::forward<Change>(change)(next);
        setSettings(std::move(next));
    }

    // Writes the current record to the file without telling any observer of the record. A
    // failure keeps the record in memory as it is, for a later write to catch the file up,
    // and is told through saveError().
    void save();

    // Why the last write left the file as it was, as the user reads it ("Couldn't save your
    // settings: No space left on device."); empty once a write has succeeded. Left alone, a
    // change that lives only in memory is lost at the next start without a word: a sign-in
    // would look done and be gone after a restart.
    [[nodiscard]] const QString &saveError() const { return m_saveError; }

    // The bytes the file holds for `settings`: pretty-printed, keys sorted, "/" escaped.
    // Throws json::EncodingError for a record that cannot be written.
    static QByteArray encode(const AppSettings &settings);

Q_SIGNALS:
    void settingsAboutToChange();
    void settingsChanged();
    void saveErrorChanged();

private:
    void load();
    std::error_code setAsideUnreadableFile();
    void setSaveError(QString error);

    QString m_fileURL;
    AppSettings m_settings;
    // The file was there but did not read: it is kept aside before anything replaces it,
    // so nothing the user had is overwritten.
    bool m_keepUnreadableFile = false;
    // Kept aside and not yet replaced: the next write takes its place, whatever it is.
    bool m_replaceKeptFile = false;
    QString m_saveError;
};

} // namespace kestrik
