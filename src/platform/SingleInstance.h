#pragma once

#include <QLockFile>
#include <QString>
#include <QStringList>

#include <memory>
#include <vector>

namespace kestrik::platform {

// Keeps a second copy of the app from starting beside the running one. An instance holds a
// lock in each place whose leftovers it tidies at start: the private temporary folder (the
// copies of attachments that running jobs own) and the data folder (the temporary files of
// interrupted saves of the settings and of the pending reminders). A second launch that
// shares either place with a running instance ends instead of deleting what that instance
// is still using. The locks are released when the process ends, even by a crash: a stale
// lock of a dead process is taken over.
class SingleInstance
{
public:
    explicit SingleInstance(const QString &applicationId);

    // True when this process is the only instance (it then holds every lock).
    [[nodiscard]] bool acquire();

    [[nodiscard]] const QStringList &lockPaths() const { return m_paths; }

private:
    QStringList m_paths;
    std::vector<std::unique_ptr<QLockFile>> m_locks;
};

} // namespace kestrik::platform
