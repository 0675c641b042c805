#pragma once

#include <QLockFile>
#include <QString>

#include <memory>

namespace kestrik::platform {

// Keeps a second copy of the app from starting beside the running one. The lock lives in
// the user's runtime folder (or the private temporary folder) and is released when the
// process ends, even by a crash: a stale lock of a dead process is taken over.
class SingleInstance
{
public:
    explicit SingleInstance(const QString &applicationId);

    // True when this process is the only instance (it then holds the lock).
    [[nodiscard]] bool acquire();

    [[nodiscard]] QString lockPath() const { return m_path; }

private:
    QString m_path;
    std::unique_ptr<QLockFile> m_lock;
};

} // namespace kestrik::platform
