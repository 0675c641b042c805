#pragma once

#include <QString>
#include <QStringList>

#include <vector>

namespace kestrik::platform {

// Keeps a second copy of the app from starting beside the running one. An instance holds a
// lock in each place whose leftovers it tidies at start: the private temporary folder (the
// copies of attachments that running jobs own) and the data folder (the temporary files of
// interrupted saves of the settings and of the pending reminders). A second launch that
// shares either place with a running instance ends instead of deleting what that instance
// is still using.
//
// A lock is the kernel's lock on an open file, which goes with the process that holds it,
// even when it crashes; what the file holds (the holder's process id) only names the
// holder. So a file left by an earlier run, empty, unreadable or written on another host
// never stops a start. A held lock is a running instance when it names a live process of
// the same user, whatever program file that process runs: a copy of the app at another
// path, one a launcher mounts anew for every start, or one replaced on disk by an update.
class SingleInstance
{
public:
    explicit SingleInstance(const QString &applicationId);
    ~SingleInstance();

    SingleInstance(const SingleInstance &) = delete;
    SingleInstance &operator=(const SingleInstance &) = delete;

    // True when this process is the only instance (it then holds every lock it could take).
    [[nodiscard]] bool acquire();

    [[nodiscard]] const QStringList &lockPaths() const { return m_paths; }
    // The open files whose locks it holds: for an end that cannot wait until the process's
    // files are closed (QuitDeadline).
    [[nodiscard]] const std::vector<int> &lockedFiles() const { return m_lockedFiles; }

private:
    QStringList m_paths;
    std::vector<int> m_lockedFiles;
};

} // namespace kestrik::platform
