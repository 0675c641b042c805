#pragma once

#include "support/settings/AppSettings.h"

#include <QObject>
#include <QString>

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
    // Creates the data folder when missing and reads the file. Never fails and never writes:
    // a missing or unreadable file gives the defaults.
    explicit SettingsStore(QObject *parent = nullptr);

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

    // Writes the current record to the file without telling any observer. A failure is not
    // reported: the record in memory stays as it is and a later write catches the file up.
    void save();

    // The bytes the file holds for `settings`: pretty-printed, keys sorted, "/" escaped.
    // Throws json::EncodingError for a record that cannot be written.
    static QByteArray encode(const AppSettings &settings);

Q_SIGNALS:
    void settingsAboutToChange();
    void settingsChanged();

private:
    void load();
    bool setAsideUnreadableFile();

    QString m_fileURL;
    AppSettings m_settings;
    // The file was there but did not read: it is moved aside before anything replaces it,
    // so nothing the user had is overwritten.
    bool m_keepUnreadableFile = false;
};

} // namespace kestrik
