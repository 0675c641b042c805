#include "platform/SingleInstance.h"

#include "support/PrivateTempFiles.h"

#include <QStandardPaths>

namespace kestrik::platform {

SingleInstance::SingleInstance(const QString &applicationId)
{
    QString folder = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (folder.isEmpty()) {
        folder = PrivateTempFiles::directory();
    }
    m_path = folder + QLatin1Char('/') + applicationId + QStringLiteral(".lock");
}

bool SingleInstance::acquire()
{
    if (m_lock && m_lock->isLocked()) {
        return true;
    }
    m_lock = std::make_unique<QLockFile>(m_path);
    m_lock->setStaleLockTime(0);
    return m_lock->tryLock(0);
}

} // namespace kestrik::platform
