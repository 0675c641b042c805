/*
 * Runs programs under the file permissions an ordinary user meets, and takes snapshots of paths to
 * compare around such a run. runWithoutFileRights() hands giveUpFileRights() to QProcess, which
 * calls it in the child between fork and exec, so the test process itself keeps its rights.
 */
#include "testsupport/FileRights.h"

#include <QFile>
#include <QProcess>

#include <gtest/gtest.h>

#include <linux/capability.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kestrik::test {

void giveUpFileRights()
{
    if (::geteuid() != 0) {
        return;
    }
    // Gone from the bounding set, they are not among root's rights once the program starts.
    for (const int right : {CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH, CAP_FOWNER}) {
        // _exit() skips the exit handlers and buffered output that the child has inherited from
        // the test process.
        if (::prctl(PR_CAPBSET_DROP, right, 0, 0, 0) != 0) {
            ::_exit(126);
        }
    }
}

QStringList runWithoutFileRights(const QString &program, const QStringList &arguments)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.setChildProcessModifier(giveUpFileRights);
    process.start(program, arguments);
    if (!process.waitForFinished(60000) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        ADD_FAILURE() << program.toStdString() << " " << arguments.join(u' ').toStdString() << " failed, exit code "
                      << process.exitCode() << ": " << process.errorString().toStdString();
        return {};
    }
    // A program that succeeds but prints nothing gives an empty list too; only the recorded test
    // failure tells the two apart.
    return QString::fromUtf8(process.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts);
}

PathState pathState(const QString &path)
{
    PathState state;
    const QByteArray name = QFile::encodeName(path);
    struct stat info = {};
    // A path that cannot be looked at yields the default state, with `exists` false.
    if (::lstat(name.constData(), &info) != 0) {
        return state;
    }
    state.exists = true;
    state.isLink = S_ISLNK(info.st_mode);
    state.mode = info.st_mode & 07777;
    state.owner = info.st_uid;
    if (state.isLink) {
        QByteArray text(4096, Qt::Uninitialized);
        // readlink() writes no terminating zero, so the length it returns sets where the text
        // ends.
        const ssize_t length = ::readlink(name.constData(), text.data(), size_t(text.size()));
        state.linkText = length < 0 ? QByteArray() : text.left(length);
    } else if (S_ISREG(info.st_mode)) {
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
        state.bytes = file.readAll();
    }
    return state;
}

} // namespace kestrik::test
