// The quit's deadline with the process's end replaced: the session's log says the quit was
// cut short when nothing was told since it began, and the instance locks are let go of, not
// closed, before the end. A signal that asks the process to end starts the count though the
// main thread never runs its event loop again.

#include "app/QuitDeadline.h"
#include "platform/TerminationSignals.h"
#include "support/SessionLog.h"

#include <QByteArray>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <chrono>
#include <future>
#include <memory>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

using namespace kestrik;
using namespace std::chrono_literals;

namespace {

// stderr, the session's log, read back by the test for as long as this lives.
class CapturedLog
{
public:
    CapturedLog()
    {
        EXPECT_EQ(::pipe2(m_pipe, O_CLOEXEC | O_NONBLOCK), 0);
        std::fflush(stderr);
        m_saved = ::dup(STDERR_FILENO);
        ::dup2(m_pipe[1], STDERR_FILENO);
    }
    ~CapturedLog()
    {
        std::fflush(stderr);
        ::dup2(m_saved, STDERR_FILENO);
        for (const int fd : {m_saved, m_pipe[0], m_pipe[1]}) {
            ::close(fd);
        }
    }
    CapturedLog(const CapturedLog &) = delete;
    CapturedLog &operator=(const CapturedLog &) = delete;

    // What was written to it so far.
    QByteArray written()
    {
        QByteArray all;
        char piece[4096];
        ssize_t got = 0;
        while ((got = ::read(m_pipe[0], piece, sizeof piece)) > 0) {
            all.append(piece, got);
        }
        return all;
    }

private:
    int m_pipe[2] = {-1, -1};
    int m_saved = -1;
};

// Whether another open file of the one at `path` can take its lock now.
bool lockIsFree(const QString &path)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    const bool free = fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) == 0;
    if (fd >= 0) {
        ::close(fd);
    }
    return free;
}

// What the log says when the quit was cut short before anything was told.
constexpr char cutShortLine[] = "KestrikBar: KestrikBar ended before it finished quitting. A screen recording it still "
                                "held will be saved when KestrikBar starts again only if it was left whole.\n";

// What held when the deadline ended the process.
struct AtTheEnd
{
    bool lockFree = false;
    bool lockStillOpen = false;
    bool toldByThen = false;
};

} // namespace

// Whatever keeps the hold from telling (a main thread stuck on a display that stopped), the
// log says that the quit was cut short, once; but not when something was told since the quit
// began, as the hold tells what it knows. Then the instance lock is let go of (its descriptor
// stays open: it may lie on a disk that hangs) and the process ends.
TEST(QuitDeadline, TheLogSaysTheQuitWasCutShortWhenNothingWasToldSinceItBegan)
{
    const struct
    {
        const char *name;
        bool toldBefore; // a line in the log before the quit
        bool toldSince;  // a line in the log once the quit began
        bool cutShortSaid;
    } cases[] = {
        {"nothing told", false, false, true},
        {"told before the quit only", true, false, true},
        {"told since the quit began", false, true, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir folder;
        ASSERT_TRUE(folder.isValid());
        const QString lockPath = folder.filePath(QStringLiteral("instance.lock"));
        const int locked = ::open(QFile::encodeName(lockPath).constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        ASSERT_GE(locked, 0);
        ASSERT_EQ(::flock(locked, LOCK_EX | LOCK_NB), 0);

        CapturedLog log;
        const QString before = QStringLiteral("KestrikBar: a line before the quit");
        const QString since = QStringLiteral("KestrikBar: a line the hold told");
        if (c.toldBefore) {
            writeToSessionLog(before);
        }
        // What the end sees, and whether the test had told by then; kept by the deadline's
        // thread as long as it needs them.
        const auto ended = std::make_shared<std::promise<AtTheEnd>>();
        const auto told = std::make_shared<std::atomic<bool>>(!c.toldSince);
        std::future<AtTheEnd> end = ended->get_future();
        // Time enough for the test to tell once the quit began, whatever the machine's load.
        QuitDeadline deadline(c.toldSince ? 20s : 1s);
        deadline.letGoAtEnd({locked});
        deadline.endWith([ended, told, lockPath, locked] {
            ended->set_value({lockIsFree(lockPath), ::fcntl(locked, F_GETFD) != -1, *told});
        });
        deadline.arm();
        if (c.toldSince) {
            writeToSessionLog(since);
            *told = true;
        }
        ASSERT_EQ(end.wait_for(60s), std::future_status::ready) << "the deadline never came";
        const AtTheEnd atTheEnd = end.get();
        ASSERT_TRUE(atTheEnd.toldByThen) << "the deadline came before the test could tell";

        QByteArray expected;
        if (c.toldBefore) {
            expected += before.toLocal8Bit() + '\n';
        }
        if (c.toldSince) {
            expected += since.toLocal8Bit() + '\n';
        }
        if (c.cutShortSaid) {
            expected += cutShortLine;
        }
        EXPECT_EQ(log.written().toStdString(), expected.toStdString());
        EXPECT_TRUE(atTheEnd.lockFree) << "a new start would find the instance locked";
        EXPECT_TRUE(atTheEnd.lockStillOpen);
        ::close(locked);
    }
}

// The main thread stuck (on a display that stopped answering, say) never reads a SIGTERM from
// its event loop, and so never sees the quit it asks for: the signal itself starts the count,
// and the process ends by the deadline with the log saying the quit was cut short.
TEST(QuitDeadline, ASignalStartsTheCountWhileTheMainThreadIsStuck)
{
    CapturedLog log;
    const auto ended = std::make_shared<std::promise<void>>();
    std::future<void> end = ended->get_future();
    platform::TerminationSignals signals;
    QuitDeadline deadline(1s);
    deadline.endWith([ended] { ended->set_value(); });
    signals.alsoSendTo(deadline.armingSocket());

    ASSERT_EQ(::raise(SIGTERM), 0);
    // From here on this thread only waits: no event loop runs.
    ASSERT_EQ(end.wait_for(60s), std::future_status::ready) << "the signal did not start the count";
    EXPECT_EQ(log.written().toStdString(), cutShortLine);
}
