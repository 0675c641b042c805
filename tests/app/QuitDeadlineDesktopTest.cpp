// The real app's process ends by the quit's deadline whatever a saving is doing: the videos
// folder on a disk whose server stopped answering, a movie being saved there by the start or
// by the quit. The movie stays in the private folder, as the session's log says, the instance
// lock is held until the process has ended, and the next start saves the movie.

#include "app/RoadOfAQuit.h"

#include <QFileInfo>
#include <QRegularExpression>

#include <csignal>
#include <ostream>
#include <string>

#include <fcntl.h>
#include <sys/file.h>

using namespace std::chrono_literals;

namespace kestrik::test {

namespace {

// Whether another process holds the lock of the file at `path`: taken for a moment when not.
bool lockIsHeld(const QString &path)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    const bool held = ::flock(fd, LOCK_EX | LOCK_NB) != 0;
    ::close(fd);
    return held;
}

// Whether `process` has ended: gone, or a zombie waiting to be reaped. Read from the system
// rather than from QProcess, which learns of it only in a later turn of the event loop.
bool hasEnded(qint64 process)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(process));
    if (!stat.open(QIODevice::ReadOnly)) {
        return true;
    }
    // "pid (name) state ...": the name may hold spaces, never a ")" after it.
    const QByteArray line = stat.readAll();
    const qsizetype end = line.lastIndexOf(')');
    return end < 0 || end + 2 >= line.size() || line.at(end + 2) == 'Z' || line.at(end + 2) == 'X';
}

} // namespace

// Which saving is stuck when the app is told to quit, and how it is told.
struct StuckSaving
{
    const char *name;
    bool atStart; // the start saving a movie an earlier run left, else the quit one of the unsent task
    int signalNumber;
};

void PrintTo(const StuckSaving &saving, std::ostream *out)
{
    *out << saving.name;
}

class QuitWithAStuckSaving : public RoadOfAQuit, public ::testing::WithParamInterface<StuckSaving>
{
};

TEST_P(QuitWithAStuckSaving, TheAppEndsByTheDeadlineAndTheNextStartSavesTheMovie)
{
    const QString kept = m_privateFolder
                         + (GetParam().atStart ? QStringLiteral("/kestrikbar-rec-left.mov")
                                               : QStringLiteral("/kestrikbar-recording-attached.mov"));
    if (GetParam().atStart) {
        // The start saves it at once, onto a disk that has stopped answering.
        ASSERT_NO_FATAL_FAILURE(plantMovie(kept));
        m_card->stall();
        ASSERT_NO_FATAL_FAILURE(start());
    } else {
        ASSERT_NO_FATAL_FAILURE(start());
        // A movie in the unsent task, which the quit saves.
        ASSERT_NO_FATAL_FAILURE(plantMovie(kept));
        m_card->stall();
    }

    ASSERT_EQ(::kill(pid_t(m_app.processId()), GetParam().signalNumber), 0);
    // The hold's deadline (17 s) passes: the log says where the movie stays.
    EXPECT_TRUE(logged(QStringLiteral("KestrikBar: Screen recording not saved. KestrikBar quit before the recording "
                                      "was saved. It will be saved when KestrikBar starts again."),
                       90s))
        << m_log.toStdString();
    // The process ends a moment later, the saving still stuck; until then it holds the
    // instance lock, so that no new start runs beside it.
    bool lockLetGo = false;
    const qint64 process = m_app.processId();
    const bool ended = spinUntil(
        [&] {
            if (hasEnded(process)) {
                return true;
            }
            // A process lets go of its files a moment before the system counts it as ended.
            if (!lockIsHeld(lockPath()) && !spinUntil([&] { return hasEnded(process); }, 1s)) {
                lockLetGo = true;
            }
            return false;
        },
        90s);
    EXPECT_FALSE(lockLetGo) << "the instance lock was let go before the process ended";
    ASSERT_TRUE(ended) << "the app still runs well after the quit's deadline";
    ASSERT_TRUE(spinUntil([&] { return m_app.state() == QProcess::NotRunning; }));
    EXPECT_EQ(m_app.exitStatus(), QProcess::NormalExit);

    m_card->resume();
    EXPECT_EQ(contents(kept), wholeMovie()) << "the movie is not where the log says";
    EXPECT_EQ(QDir(m_cardFiles).entryList(QDir::Files | QDir::Hidden), QStringList());

    // The next start saves it onto the card, which answers again, and says where.
    ASSERT_NO_FATAL_FAILURE(start());
    const QRegularExpression said(
        QStringLiteral("KestrikBar: Screen recording saved\\. A recording from KestrikBar's last run was saved as "
                       "(.+/Screen Recording \\d{4}-\\d\\d-\\d\\d at \\d\\d\\.\\d\\d\\.\\d\\d\\.mov)\\."));
    ASSERT_TRUE(spinUntil(
        [&] {
            readLog();
            return said.match(m_log).hasMatch();
        },
        60s))
        << m_log.toStdString();
    const QString saved = said.match(m_log).captured(1);
    EXPECT_TRUE(saved.startsWith(m_videos + QLatin1Char('/'))) << saved.toStdString();
    EXPECT_EQ(contents(m_cardFiles + QLatin1Char('/') + QFileInfo(saved).fileName()), wholeMovie());
    EXPECT_FALSE(QFileInfo::exists(kept));
}

INSTANTIATE_TEST_SUITE_P(
    QuitDeadline, QuitWithAStuckSaving,
    ::testing::Values(StuckSaving{"SigtermWhileTheStartSavesALeftMovie", true, SIGTERM},
                      StuckSaving{"SigtermWhileTheQuitSavesTheUnsentTasksMovie", false, SIGTERM},
                      StuckSaving{"SigintWhileTheQuitSavesTheUnsentTasksMovie", false, SIGINT},
                      StuckSaving{"SighupWhileTheStartSavesALeftMovie", true, SIGHUP}),
    [](const ::testing::TestParamInfo<StuckSaving> &info) { return std::string(info.param.name); });

} // namespace kestrik::test
