#include "support/settings/SettingsStore.h"

#include "support/AppDataFolder.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QThread>

#include <array>
#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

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

namespace {

enum class FileRead { Missing, Unreadable, Read };

// The settings file's bytes, when it is a regular file of at most `maximumFileSize` bytes.
// Anything else there (a folder, a named pipe, a device, a larger file) is unreadable, and
// nothing waits on it: a pipe is opened without waiting for a writer and never read.
FileRead readSettingsFile(const QString &path, QByteArray &bytes)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) {
        return errno == ENOENT ? FileRead::Missing : FileRead::Unreadable;
    }
    struct stat info = {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_size > SettingsStore::maximumFileSize) {
        ::close(fd);
        return FileRead::Unreadable;
    }
    // The file may have grown since it was looked at: reading stops one block past the cap.
    bytes.clear();
    bytes.reserve(qsizetype(info.st_size));
    std::array<char, 64 * 1024> block{};
    FileRead outcome = FileRead::Read;
    for (;;) {
        const ssize_t got = ::read(fd, block.data(), block.size());
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0) {
            outcome = FileRead::Unreadable;
            break;
        }
        if (got == 0) {
            break;
        }
        bytes.append(block.data(), qsizetype(got));
        if (bytes.size() > SettingsStore::maximumFileSize) {
            outcome = FileRead::Unreadable;
            break;
        }
    }
    ::close(fd);
    return outcome;
}

// QSaveFile writes next to its target, under the target's name, a dot and six letters or
// digits, and renames that over the target once the write is complete.
bool isUnfinishedWriteName(const QString &name, const QString &target)
{
    if (name.size() != target.size() + 7 || !name.startsWith(target + QLatin1Char('.'))) {
        return false;
    }
    for (qsizetype i = target.size() + 1; i < name.size(); ++i) {
        const char16_t c = name.at(i).unicode();
        if (!((c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9'))) {
            return false;
        }
    }
    return true;
}

} // namespace

void SettingsStore::load()
{
    QByteArray bytes;
    switch (readSettingsFile(m_fileURL, bytes)) {
    case FileRead::Missing:
        return;
    case FileRead::Unreadable:
        m_keepUnreadableFile = true;
        return;
    case FileRead::Read:
        break;
    }
    try {
        m_settings = AppSettings::fromJson(json::parse(bytes));
    } catch (const json::DecodingError &) {
        // One unreadable value resets the whole record; the file itself stays untouched
        // until the first write moves it aside.
        m_settings = AppSettings();
        m_keepUnreadableFile = true;
    }
}

void SettingsStore::removeUnfinishedWrites()
{
    const QFileInfo settingsFile(AppDataFolder::filePath(QStringLiteral("settings.json")));
    const QDir folder = settingsFile.dir();
    const QString target = settingsFile.fileName();
    const auto entries = folder.entryInfoList({target + QStringLiteral(".*")},
                                              QDir::Files | QDir::Hidden | QDir::System | QDir::NoSymLinks);
    for (const QFileInfo &entry : entries) {
        if (isUnfinishedWriteName(entry.fileName(), target)) {
            QFile::remove(entry.absoluteFilePath());
        }
    }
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
    QByteArray bytes;
    try {
        bytes = encode(m_settings);
    } catch (const json::EncodingError &) {
        return;
    }
    if (m_keepUnreadableFile && !setAsideUnreadableFile()) {
        return;
    }
    QSaveFile file(m_fileURL);
    if (!file.open(QIODevice::WriteOnly)) {
        return;
    }
    if (file.write(bytes) != bytes.size()) {
        file.cancelWriting();
        return;
    }
    file.commit();
}

bool SettingsStore::setAsideUnreadableFile()
{
    if (!QFileInfo::exists(m_fileURL)) {
        m_keepUnreadableFile = false;
        return true;
    }
    const QString stamp = QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMdd'T'HHmmss'Z'"));
    const QString base = m_fileURL + QStringLiteral(".unreadable-") + stamp;
    QString target = base;
    for (int n = 2; QFileInfo::exists(target); ++n) {
        target = base + QLatin1Char('-') + QString::number(n);
    }
    if (!QFile::rename(m_fileURL, target)) {
        // Rather keep the change in memory only than write over what could not be kept.
        return false;
    }
    m_keepUnreadableFile = false;
    return true;
}

} // namespace kestrik
