// The real app's process ends by the quit's deadline whatever a saving is doing: the videos
// folder on a disk whose server stopped answering, a movie being saved there by the start or
// by the quit. The movie stays in the private folder, as the session's log says, the instance
// lock is held until the process ends, and the next start saves the movie. Where a thread
// cannot be ended at all (it waits inside a request the disk has already taken), a new start
// still runs by the deadline, and saves the movie once.

#include "app/RoadOfAQuit.h"

#include "testsupport/DesktopDriver.h"

#include <QFileInfo>
#include <QRegularExpression>

#include <algorithm>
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

// The state of the thread whose "stat" file is at `path` ('R', 'S', 'D', 'Z'...), or 0 once
// it is gone.
char threadState(const QString &path)
{
    QFile stat(path);
    if (!stat.open(QIODevice::ReadOnly)) {
        return 0;
    }
    // "pid (name) state ...": the name may hold spaces, never a ")" after it.
    const QByteArray line = stat.readAll();
    const qsizetype end = line.lastIndexOf(')');
    return end < 0 || end + 2 >= line.size() ? 0 : line.at(end + 2);
}

bool isOver(char state)
{
    return state == 0 || state == 'Z' || state == 'X';
}

// Whether the first thread of `process` has ended: the whole process ends so, or one of its
// threads calls for the end of them all.
bool firstThreadEnded(qint64 process)
{
    return isOver(threadState(QStringLiteral("/proc/%1/stat").arg(process)));
}

// Whether every thread of `process` has ended: only a zombie is left to be reaped, or nothing.
// Read from the system rather than from QProcess, which learns of it only in a later turn of
// the event loop. A first thread that is a zombie is not enough: another thread may wait
// where not even the end of its process reaches it, and keep the process's files open.
bool hasEnded(qint64 process)
{
    const QString tasks = QStringLiteral("/proc/%1/task").arg(process);
    const QStringList threads = QDir(tasks).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    return std::all_of(threads.begin(), threads.end(), [&](const QString &thread) {
        return isOver(threadState(tasks + QLatin1Char('/') + thread + QStringLiteral("/stat")));
    });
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
        ASSERT_TRUE(m_card->stall()) << "the card's server never stopped at a moment it held no question";
        ASSERT_NO_FATAL_FAILURE(start());
    } else {
        ASSERT_NO_FATAL_FAILURE(start());
        // A movie in the unsent task, which the quit saves.
        ASSERT_NO_FATAL_FAILURE(plantMovie(kept));
        ASSERT_TRUE(m_card->stall()) << "the card's server never stopped at a moment it held no question";
    }

    ASSERT_EQ(::kill(pid_t(m_app.processId()), GetParam().signalNumber), 0);
    // The hold's deadline (17 s) passes: the log says where the movie stays.
    EXPECT_TRUE(logged(QStringLiteral("KestrikBar: Screen recording not saved. KestrikBar quit before the recording "
                                      "was saved. It will be saved when KestrikBar starts again."),
                       90s))
        << m_log.toStdString();
    // The process ends a moment later, the saving still stuck; until then it holds the
    // instance lock (let go of just before the end), so that no new start runs beside it.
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

// Which copy the disk holds half-way, inside a request it has taken, when the app is told to
// quit, and how it is told.
struct HeldCopy
{
    const char *name;
    bool atStart; // the start's copy of a movie an earlier run left, else the quit's of the unsent task's
    int signalNumber;
};

void PrintTo(const HeldCopy &copy, std::ostream *out)
{
    *out << copy.name;
}

class QuitWithACopyHeldInsideTheDisk : public RoadOfAQuit, public ::testing::WithParamInterface<HeldCopy>
{
protected:
    void TearDown() override
    {
        if (m_next.state() != QProcess::NotRunning) {
            m_next.kill();
            m_next.waitForFinished();
        }
        RoadOfAQuit::TearDown();
    }

    // The next start, beside what is left of the first.
    QProcess m_next;
};

TEST_P(QuitWithACopyHeldInsideTheDisk, ANewStartRunsByTheDeadlineAndSavesTheMovieOnce)
{
    const QString kept = m_privateFolder
                         + (GetParam().atStart ? QStringLiteral("/kestrikbar-rec-left.mov")
                                               : QStringLiteral("/kestrikbar-recording-attached.mov"));
    // Copied in many pieces: the disk holds one after the first, whatever the machine's pace.
    const QByteArray movie = wholeMovie(QByteArray(4 << 20, 'v'));
    ASSERT_TRUE(m_card->holdNextCopy());
    if (GetParam().atStart) {
        ASSERT_NO_FATAL_FAILURE(plantMovie(kept, movie));
        ASSERT_NO_FATAL_FAILURE(start());
        ASSERT_TRUE(m_card->holdsACopy(60s)) << "the start's copy did not begin";
        ASSERT_EQ(::kill(pid_t(m_app.processId()), GetParam().signalNumber), 0);
    } else {
        ASSERT_NO_FATAL_FAILURE(start());
        ASSERT_NO_FATAL_FAILURE(plantMovie(kept, movie));
        ASSERT_EQ(::kill(pid_t(m_app.processId()), GetParam().signalNumber), 0);
        ASSERT_TRUE(m_card->holdsACopy(60s)) << "the quit's copy did not begin";
    }

    // The deadline ends the process's first thread; the copying thread stays in the disk's
    // request, and nothing ends it while the disk holds it.
    const qint64 first = m_app.processId();
    ASSERT_TRUE(spinUntil([&] { return firstThreadEnded(first); }, 90s)) << "the app still runs well after the quit's deadline";
    ASSERT_FALSE(hasEnded(first)) << "no thread of the app was held by the disk";

    // A new start runs all the same: it takes the instance lock and shows the only tray icon.
    prepare(m_next);
    m_next.start(QStringLiteral(KESTRIKBAR_BINARY), {});
    ASSERT_TRUE(m_next.waitForStarted());
    const QList<qint64> onlyTheNext = {m_next.processId()};
    QString nextLog;
    spinUntil([&] {
        nextLog += QString::fromLocal8Bit(m_next.readAllStandardError());
        return m_next.state() == QProcess::NotRunning
               || DesktopDriver::windowOwners(QStringLiteral("kestrikbar"), QSize(16, 16)) == onlyTheNext;
    }, 60s);
    ASSERT_EQ(m_next.state(), QProcess::Running) << nextLog.toStdString();
    EXPECT_EQ(DesktopDriver::windowOwners(QStringLiteral("kestrikbar"), QSize(16, 16)), onlyTheNext)
        << "the tray icons of the process whose thread the disk holds, and of the new start";
    EXPECT_TRUE(lockIsHeld(lockPath()));
    EXPECT_EQ(contents(lockPath()).trimmed(), QByteArray::number(m_next.processId()));
    EXPECT_FALSE(hasEnded(first));

    // The disk answers again: what was left of the first process ends, and the new start
    // saves the movie once, whole, with nothing else left on the card.
    m_card->resume();
    ASSERT_TRUE(spinUntil([&] { return hasEnded(first); }, 60s));
    const QRegularExpression said(
        QStringLiteral("KestrikBar: Screen recording saved\\. A recording from KestrikBar's last run was saved as "
                       "(.+/Screen Recording \\d{4}-\\d\\d-\\d\\d at \\d\\d\\.\\d\\d\\.\\d\\d\\.mov)\\."));
    ASSERT_TRUE(spinUntil(
        [&] {
            nextLog += QString::fromLocal8Bit(m_next.readAllStandardError());
            return said.match(nextLog).hasMatch();
        },
        60s))
        << nextLog.toStdString();
    const QString saved = QFileInfo(said.match(nextLog).captured(1)).fileName();
    // The card's server lets go of a file the ended process had open once it has read that.
    const auto onTheCard = [&] {
        return QDir(m_cardFiles).entryList(QDir::Files | QDir::Hidden | QDir::System).join(QStringLiteral(", "));
    };
    spinUntil([&] { return onTheCard() == saved; });
    EXPECT_EQ(onTheCard().toStdString(), saved.toStdString());
    EXPECT_EQ(contents(m_cardFiles + QLatin1Char('/') + saved), movie);
    EXPECT_FALSE(QFileInfo::exists(kept));
    EXPECT_EQ(nextLog.count(QStringLiteral("KestrikBar: Screen recording")), 1) << nextLog.toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    QuitDeadline, QuitWithACopyHeldInsideTheDisk,
    ::testing::Values(HeldCopy{"SigtermWhileTheQuitCopiesTheUnsentTasksMovie", false, SIGTERM},
                      HeldCopy{"SighupWhileTheStartCopiesALeftMovie", true, SIGHUP}),
    [](const ::testing::TestParamInfo<HeldCopy> &info) { return std::string(info.param.name); });

} // namespace kestrik::test
