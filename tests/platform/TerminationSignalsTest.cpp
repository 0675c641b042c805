#include "platform/TerminationSignals.h"
#include "testsupport/RunTask.h"

#include <QFile>
#include <QProcess>

#include <gtest/gtest.h>

#include <csignal>
#include <utility>
#include <vector>

#include <sys/types.h>

using kestrik::platform::TerminationSignals;
using kestrik::test::spinUntil;

// Each signal that asks the program to end reaches the event loop with its number, also two
// in a row; one that comes once the watcher is gone, as the program is ending after its
// event loop, is dropped: the process goes on to end as it was.
TEST(TerminationSignals, EachReachesTheEventLoopAndOneAfterTheWatcherIsDropped)
{
    std::vector<int> received;
    {
        TerminationSignals watcher;
        QObject::connect(&watcher, &TerminationSignals::received,
                         [&received](int signalNumber) { received.push_back(signalNumber); });
        const std::vector<int> sent{SIGTERM, SIGINT, SIGHUP, SIGTERM, SIGHUP};
        for (const int signalNumber : sent) {
            ASSERT_EQ(::raise(signalNumber), 0);
        }
        ASSERT_TRUE(spinUntil([&] { return received.size() >= sent.size(); }));
        EXPECT_EQ(received, sent);
    }
    ASSERT_EQ(::raise(SIGTERM), 0);
    ASSERT_EQ(::raise(SIGHUP), 0);
    EXPECT_EQ(received.size(), 5u);
}

namespace {

// Whether the process ignores `signalNumber`, and whether it catches it, as the system
// records them (SigIgn and SigCgt of its status).
std::pair<bool, bool> ignoredAndCaught(pid_t pid, int signalNumber)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    EXPECT_TRUE(status.open(QIODevice::ReadOnly));
    const auto has = [&](const QByteArray &line) {
        return ((line.mid(line.indexOf(':') + 1).trimmed().toULongLong(nullptr, 16) >> (signalNumber - 1)) & 1) != 0;
    };
    std::pair<bool, bool> found;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("SigIgn:")) {
            found.first = has(line);
        } else if (line.startsWith("SigCgt:")) {
            found.second = has(line);
        }
    }
    return found;
}

} // namespace

// A signal that is ignored when the program starts (SIGHUP under nohup, SIGINT in a shell's
// background job) stays ignored: the program goes on and never hears of it, while another
// still reaches it. One that is not ignored reaches it as before. A process of its own for
// each, as the watch on the signals lasts for the rest of the process.
TEST(TerminationSignals, OneIgnoredWhenTheProgramStartsStaysIgnored)
{
    struct Case
    {
        const char *name;
        int signalNumber;
        bool ignored;
    };
    const std::vector<Case> cases = {
        {"SIGHUP under nohup", SIGHUP, true},
        {"SIGINT in a shell's background job", SIGINT, true},
        {"SIGHUP", SIGHUP, false},
        {"SIGINT", SIGINT, false},
    };
    constexpr auto limit = std::chrono::seconds(60);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QProcess probe;
        probe.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        if (c.ignored) {
            probe.setChildProcessModifier([signalNumber = c.signalNumber] { ::signal(signalNumber, SIG_IGN); });
        }
        probe.start(QStringLiteral(TERMINATION_SIGNALS_PROBE), {});
        ASSERT_TRUE(probe.waitForStarted());
        QByteArray output;
        const auto printed = [&](const QByteArray &line) {
            return spinUntil([&] {
                output += probe.readAllStandardOutput();
                return output.contains(line) || probe.state() == QProcess::NotRunning;
            }, limit) && output.contains(line);
        };
        ASSERT_TRUE(printed("ready\n")) << output.toStdString();

        const auto pid = static_cast<pid_t>(probe.processId());
        EXPECT_EQ(ignoredAndCaught(pid, c.signalNumber), std::make_pair(c.ignored, !c.ignored));
        ASSERT_EQ(::kill(pid, c.signalNumber), 0);
        // An ignored signal is dropped as it is sent; one caught reaches the event loop.
        const QByteArray received = "received " + QByteArray::number(c.signalNumber) + "\n";
        if (!c.ignored) {
            ASSERT_TRUE(printed(received)) << output.toStdString();
        }
        ASSERT_EQ(::kill(pid, SIGTERM), 0);
        ASSERT_TRUE(spinUntil([&] { return probe.state() == QProcess::NotRunning; }, limit))
            << "it did not end at SIGTERM";
        output += probe.readAllStandardOutput();
        EXPECT_EQ(probe.exitStatus(), QProcess::NormalExit) << "ended by a signal";
        EXPECT_EQ(probe.exitCode(), 0);
        EXPECT_EQ(output.toStdString(),
                  ("ready\n" + (c.ignored ? QByteArray() : received) + "received " + QByteArray::number(SIGTERM) + "\n")
                      .toStdString());
    }
}
