#include "platform/SingleInstance.h"

#include "support/AppDataFolder.h"
#include "support/PrivateTempFiles.h"

#include <QStandardPaths>

namespace kestrik::platform {

SingleInstance::SingleInstance(const QString &applicationId)
{
    const QString lockName = applicationId + QStringLiteral(".lock");
    try {
        // Not a "kestrikbar-" name: the clean-up of that folder never takes it.
        m_paths << PrivateTempFiles::directory() + QLatin1Char('/') + lockName;
    } catch (const TempFileError &) {
        // No private folder: nothing of ours lies there to be tidied away.
    }
    if (AppDataFolder::create()) {
        m_paths << AppDataFolder::filePath(QLatin1Char('.') + lockName);
    }
    if (m_paths.isEmpty()) {
        // Neither place can be written; one desktop session still runs one instance.
        QString runtime = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
        m_paths << (runtime.isEmpty() ? QStringLiteral("/tmp") : runtime) + QLatin1Char('/') + lockName;
    }
}

bool SingleInstance::acquire()
{
    if (!m_locks.empty()) {
        return true;
    }
    std::vector<std::unique_ptr<QLockFile>> locks;
    for (const QString &path : m_paths) {
        auto lock = std::make_unique<QLockFile>(path);
        lock->setStaleLockTime(0);
        if (!lock->tryLock(0)) {
            // Held by a running instance; or the lock cannot be written at all, and then
            // neither can anything the clean-up would touch there.
            if (lock->error() == QLockFile::LockFailedError) {
                return false;
            }
            continue;
        }
        locks.push_back(std::move(lock));
    }
    m_locks = std::move(locks);
    return true;
}

} // namespace kestrik::platform
