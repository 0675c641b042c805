#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <sys/types.h>

namespace kestrik::test {

// For a child process, just before it starts its program: gives up for good the rights by
// which root reads and writes any file and links another user's (CAP_DAC_OVERRIDE,
// CAP_DAC_READ_SEARCH, CAP_FOWNER), so that file modes and owners hold for the program as
// for any user. The tests run as root; for another user they hold already and nothing is
// done. The child ends with code 126 when the rights cannot be given up.
void giveUpFileRights();

// Runs `program` with `arguments` to its end without those rights, in the test's
// environment; the lines it printed, or an empty list (and a test failure) when it failed.
QStringList runWithoutFileRights(const QString &program, const QStringList &arguments);

// What lies at a path, as it is itself (a link is not followed) and, for a file, what it
// holds: compared before and after, it tells whether any of it changed.
struct PathState
{
    bool exists = false;
    bool isLink = false;
    QByteArray linkText; // what a link names, as written in it
    QByteArray bytes;    // of a regular file
    mode_t mode = 0;     // the permission bits
    uid_t owner = 0;
    bool operator==(const PathState &) const = default;
};
PathState pathState(const QString &path);

} // namespace kestrik::test
