#include "support/settings/SettingsStore.h"

#include "support/AppDataFolder.h"
#include "support/SmallFile.h"

#include <QThread>

namespace kestrik {

SettingsStore::SettingsStore(QObject *parent)
    : QObject(parent)
{
    // A folder that cannot be made is not reported: the read below fails, the defaults
    // apply and later writes fail quietly.
    AppDataFolder::create();
    m_fileURL = AppDataFolder::filePath(QStringLiteral("settings.json"));
    load();
}

void SettingsStore::load()
{
    const SmallFileContents file = readSmallFile(m_fileURL, maximumFileSize);
    switch (file.outcome) {
    case SmallFileContents::Outcome::Missing:
        return;
    case SmallFileContents::Outcome::Unreadable:
        m_keepUnreadableFile = true;
        return;
    case SmallFileContents::Outcome::Read:
        break;
    }
    try {
        m_settings = AppSettings::fromJson(json::parse(file.bytes));
    } catch (const json::DecodingError &) {
        // One unreadable value resets the whole record; the file itself stays untouched
        // until the first write moves it aside.
        m_settings = AppSettings();
        m_keepUnreadableFile = true;
    }
}

void SettingsStore::removeUnfinishedWrites()
{
    removeUnfinishedSaves(AppDataFolder::filePath(QStringLiteral("settings.json")));
}

void SettingsStore::setSettings(AppSettings settings)
{
    Q_ASSERT(QThread::currentThread() == thread());
    Q_EMIT settingsAboutToChange();
    m_settings = std::move(settings);
    save();
    Q_EMIT settingsChanged();
}

QByteArray SettingsStore::encode(const AppSettings &settings)
{
    QByteArray bytes = json::encodePretty(settings.toJson());
    // A "/" occurs only inside strings in JSON text, so escaping every one keeps the
    // document's meaning and gives the file its customary form.
    bytes.replace("/", "\\/");
    return bytes;
}

void SettingsStore::save()
{
    Q_ASSERT(QThread::currentThread() == thread());
    QString reason;
    try {
        const QByteArray bytes = encode(m_settings);
        std::error_code failure;
        if (m_keepUnreadableFile) {
            failure = setAsideUnreadableFile();
        }
        if (!failure) {
            failure = writeSmallFile(m_fileURL, bytes, FileAccess::AsBefore,
                                     m_replaceKeptFile ? InPlace::KeptAside : InPlace::TheUsersFile);
        }
        if (!failure) {
            m_replaceKeptFile = false;
        }
        if (failure) {
            reason = QString::fromStdString(failure.message());
        }
    } catch (const json::EncodingError &error) {
        reason = QString::fromUtf8(error.what());
    }
    if (reason.isEmpty()) {
        setSaveError(QString());
        return;
    }
    if (!reason.endsWith(QLatin1Char('.'))) {
        reason += QLatin1Char('.');
    }
    setSaveError(QStringLiteral("Couldn't save your settings: ") + reason);
}

void SettingsStore::setSaveError(QString error)
{
    if (error == m_saveError) {
        return;
    }
    m_saveError = std::move(error);
    Q_EMIT saveErrorChanged();
}

std::error_code SettingsStore::setAsideUnreadableFile()
{
    // Rather keep the change in memory only than write over what could not be kept.
    if (const std::error_code failure = setAsideUnreadable(m_fileURL)) {
        return failure;
    }
    m_keepUnreadableFile = false;
    m_replaceKeptFile = true;
    return {};
}

} // namespace kestrik
