// The desktop roads of quitting with a movie: the app told to quit, or killed, while a region
// is recorded, reviewed or attached to the unsent task keeps the movie among the user's
// videos and says where; one told to quit while its display has stopped answering ends by the
// quit's deadline and says so.

#include "app/RecordingRoad.h"
#include "platform/recording/MediaTestBed.h"
#include "testsupport/DunstControl.h"
#include "testsupport/DunstLaunch.h"
#include "testsupport/TestEnvironment.h"


#include <gtest/gtest.h>

#include <csignal>
#include <iostream>
#include <memory>
#include <ostream>
#include <string>

#include <sys/syscall.h>
#include <unistd.h>

using namespace std::chrono_literals;

namespace kestrik::test {

// Where a recording stands when the app is told to quit, how it is told, whether the
// desktop has a notification service to say where the movie went, and the disks the movie
// goes between.
struct QuitWithAMovie
{
    enum class Stage
    {
        countdown, // no movie yet
        recording,
        reviewing,
        attached, // "Attach to task" in the review: the movie is in the task not yet sent
    };
    enum class Notifications
    {
        none,    // no notification service: the session's log alone says where
        shown,   // dunst shows what the app says
        stopped, // dunst holds the name but answers nothing (a hung or busy desktop)
    };
    enum class Disks
    {
        one,                  // the temporary folder and the videos folder on one disk
        temporaryFolderApart, // the temporary folder on a disk of its own: the movie is copied
        fullVideosFolder,     // the videos folder on a full disk of its own: the movie goes home
    };
    // How the user quits when no signal is sent.
    enum class Quit
    {
        menuRow,           // the tray menu's "Quit KestrikBar"
        ctrlQInTheMenu,    // Ctrl+Q, which the row shows, with the tray menu open
        ctrlQInThePopover, // Ctrl+Q while the popover has the keyboard
        ctrlQInTheReview,  // Ctrl+Q while the review window has the keyboard
    };
    const char *name;
    Stage stage;
    int signalNumber; // 0: the user quits (see `quit`); a signal is sent twice
    Notifications notifications;
    Disks disks = Disks::one;
    Quit quit = Quit::menuRow;
};

void PrintTo(const QuitWithAMovie &road, std::ostream *out)
{
    *out << road.name;
}

// A region is being recorded, or its movie waits in the review or in the unsent task, when the
// user quits (the tray menu's row, or the Ctrl+Q it shows) or the session ends the app (a
// logout's SIGTERM or SIGHUP, Ctrl+C's SIGINT): the recording ends as Stop ends it, the movie
// goes to the user's videos folder (as xdg-user-dirs names it) under a dated name, or home when
// that folder's disk is full, the app says where, and exits cleanly. The movie plays whole, and
// the next start leaves it where it is.
class QuittingWithAMovie : public RecordingRoad, public ::testing::WithParamInterface<QuitWithAMovie>
{
protected:
    QuittingWithAMovie()
    {
        // The test session has no sound server.
        m_launchSettings.insert(QStringLiteral("recordingCaptureMicrophone"), false);
        m_launchEnvironment.insert(QStringLiteral("HOME"), m_home.path());
    }

    void SetUp() override
    {
        // The disks are mounted for this thread, from which the app starts, and so sees them.
        switch (GetParam().disks) {
        case QuitWithAMovie::Disks::one:
            break;
        case QuitWithAMovie::Disks::temporaryFolderApart: {
            const QString temporary = m_home.filePath(QStringLiteral("tmp-apart"));
            ASSERT_TRUE(QDir().mkpath(temporary));
            m_disk.emplace(temporary, 64'000'000);
            m_launchEnvironment.insert(QStringLiteral("TMPDIR"), temporary);
            break;
        }
        case QuitWithAMovie::Disks::fullVideosFolder:
            ASSERT_TRUE(QDir().mkpath(m_videos));
            m_disk.emplace(m_videos, 1'000'000);
            break;
        }
        if (m_disk && !m_disk->isMounted()) {
            GTEST_SKIP() << "no disk of its own can be mounted here: " << m_disk->error().toStdString();
        }
        if (GetParam().disks == QuitWithAMovie::Disks::fullVideosFolder) {
            ASSERT_TRUE(m_disk->fill());
        }
        RecordingRoad::SetUp();
    }

    void beforeLaunch() override
    {
        ASSERT_TRUE(nameVideosFolder(m_home.filePath(QStringLiteral("config")), m_videos));
        // What the app tells the session's log is read back.
        m_app.setProcessChannelMode(QProcess::ForwardedOutputChannel);
        if (GetParam().notifications != QuitWithAMovie::Notifications::none) {
            ASSERT_NO_FATAL_FAILURE(startNotificationService());
        }
    }

    void TearDown() override
    {
        if (m_dunst) {
            ::kill(static_cast<pid_t>(m_dunst->process().processId()), SIGCONT);
        }
        RecordingRoad::TearDown();
        m_dunst.reset();
        m_disk.reset();
    }

    // dunst, keeping every notification until closed; on the session's bus for the length
    // of the test (desktop tests run one at a time).
    void startNotificationService()
    {
        ASSERT_NO_FATAL_FAILURE(launchDunst(m_home.filePath(QStringLiteral("config")), dunstKeepingEveryNotification,
                                            m_desktop, m_dunst, stepLimit));
    }

    [[nodiscard]] static QStringList moviesIn(const QString &folder)
    {
        return QDir(folder).entryList({QStringLiteral("*.mov")}, QDir::Files, QDir::Name);
    }

    // "Stop" on the bar, then, for a movie attached to the task, "Attach to task" in the review.
    void stopAndReview()
    {
        ASSERT_NO_FATAL_FAILURE(stopOnTheBar());
        ASSERT_TRUE(waitForTitled(QStringLiteral("^Review Recording$"))) << "no review window";
        if (GetParam().stage != QuitWithAMovie::Stage::attached) {
            return;
        }
        // The popover comes back with a fresh task holding the movie, and the keyboard.
        ASSERT_NO_FATAL_FAILURE(pressInTheReview(QStringLiteral("Attach to task")));
        ASSERT_TRUE(titledIsGone(QStringLiteral("^Review Recording$"))) << "the review stayed";
        ASSERT_FALSE(waitForPopover(QSize(380, 250)).isNull()) << "the popover did not come back";
        ASSERT_TRUE(spinUntil(popoverHasKeyboard, stepLimit)) << "the popover did not take the keyboard";
    }

    // The app's private temporary folder.
    [[nodiscard]] QString privateFolder() const
    {
        return m_launchEnvironment.value(QStringLiteral("TMPDIR"), QDir::tempPath()) + QStringLiteral("/kestrikbar-")
               + QString::number(::getuid());
    }

    const QString m_videos = m_home.filePath(QStringLiteral("Clips of mine"));
    QProcessEnvironment m_desktop = QProcessEnvironment::systemEnvironment();
    std::unique_ptr<LaunchedProgram> m_dunst;
    std::optional<SmallDisk> m_disk;
};

TEST_P(QuittingWithAMovie, WhatWasRecordedIsKeptAndTheAppSaysWhere)
{
    using Clock = std::chrono::steady_clock;
    const auto seconds = [](Clock::duration span) { return std::chrono::duration<double>(span).count(); };
    // The recording's countdown, which is never shorter.
    constexpr double countdownSeconds = 5;
    const QRect region(200, 240, 640, 360);
    ASSERT_NO_FATAL_FAILURE(chooseARegionToRecord(region));
    // The countdown of five seconds runs from here; the movie starts after it.
    const Clock::time_point chooserGone = Clock::now();
    const auto quit = [&] {
        if (GetParam().notifications == QuitWithAMovie::Notifications::stopped) {
            ASSERT_EQ(::kill(static_cast<pid_t>(m_dunst->process().processId()), SIGSTOP), 0);
        }
        if (GetParam().signalNumber == 0) {
            switch (GetParam().quit) {
            case QuitWithAMovie::Quit::menuRow:
                ASSERT_NO_FATAL_FAILURE(chooseInTrayMenu(QStringLiteral("Quit KestrikBar")));
                break;
            case QuitWithAMovie::Quit::ctrlQInTheMenu:
                ASSERT_NO_FATAL_FAILURE(openTrayMenu());
                key(QStringLiteral("ctrl+q"));
                break;
            case QuitWithAMovie::Quit::ctrlQInThePopover:
                ASSERT_TRUE(popoverHasKeyboard()) << "the popover does not have the keyboard";
                key(QStringLiteral("ctrl+q"));
                break;
            case QuitWithAMovie::Quit::ctrlQInTheReview:
                // The review's buttons can be pressed once it has the keyboard.
                ASSERT_NO_FATAL_FAILURE(
                    waitUntilPressable(QStringLiteral("Attach to task"), QStringLiteral("push button")));
                key(QStringLiteral("ctrl+q"));
                break;
            }
        } else {
            // A second request while the first is under way changes nothing.
            ASSERT_EQ(::kill(static_cast<pid_t>(m_app.processId()), GetParam().signalNumber), 0);
            ASSERT_EQ(::kill(static_cast<pid_t>(m_app.processId()), GetParam().signalNumber), 0);
        }
        ASSERT_TRUE(spinUntil([&] { return m_app.state() == QProcess::NotRunning; }, stepLimit))
            << "the app did not quit";
        EXPECT_EQ(m_app.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(m_app.exitCode(), 0);
    };
    if (GetParam().stage == QuitWithAMovie::Stage::countdown) {
        // Nothing is recorded yet: the app quits at once, with nothing to save or say.
        ASSERT_NO_FATAL_FAILURE(quit());
        EXPECT_EQ(moviesIn(m_videos), QStringList());
        const QString log = QString::fromLocal8Bit(m_app.readAllStandardError());
        EXPECT_FALSE(log.contains(QStringLiteral("Screen recording"))) << log.toStdString();
        return;
    }
    const std::optional<QRect> bar = waitForTitled(QStringLiteral("^Recording$"));
    ASSERT_TRUE(bar) << "no recording bar";
    // The bar shows once the capture runs.
    const Clock::time_point barShown = Clock::now();
    // Three seconds of recording, as long as the user chose to record.
    spinUntil([&] { return Clock::now() - barShown >= 3s; }, 10s);
    // The movie ends between these two: asked to stop, and stopped.
    const Clock::time_point stopAsked = Clock::now();
    Clock::time_point stopped;
    if (GetParam().stage != QuitWithAMovie::Stage::recording) {
        ASSERT_NO_FATAL_FAILURE(stopAndReview());
        stopped = Clock::now();
    }
    shot(QStringLiteral("before-the-quit"));

    ASSERT_NO_FATAL_FAILURE(quit());
    if (GetParam().stage == QuitWithAMovie::Stage::recording) {
        stopped = Clock::now();
    }
    const QString log = QString::fromLocal8Bit(m_app.readAllStandardError());

    // One movie, named for the day and the time, in the folder the user keeps videos in, or
    // home when that folder has no room; nothing of it where it had none.
    const bool videosFolderFull = GetParam().disks == QuitWithAMovie::Disks::fullVideosFolder;
    const QString folder = videosFolderFull ? m_home.path() : m_videos;
    const QStringList movies = moviesIn(folder);
    ASSERT_EQ(movies.size(), 1) << movies.join(QStringLiteral(", ")).toStdString() << "\n" << log.toStdString();
    const QRegularExpression dated(QStringLiteral(R"(^Screen Recording \d{4}-\d\d-\d\d at \d\d\.\d\d\.\d\d\.mov$)"));
    EXPECT_TRUE(dated.match(movies.front()).hasMatch()) << movies.front().toStdString();
    const QString movie = QDir(folder).filePath(movies.front());
    if (videosFolderFull) {
        EXPECT_EQ(QDir(m_videos).entryList(QDir::Files), QStringList{QStringLiteral("filler-0")});
    }

    // The app said where, in the session's log and, with a notification service that answers,
    // on the desktop. One that answers nothing did not keep the app from quitting.
    const QString said = QStringLiteral("It was saved as %1 when KestrikBar quit.").arg(movie);
    EXPECT_TRUE(log.contains(QStringLiteral("KestrikBar: Screen recording saved. ") + said)) << log.toStdString();
    if (GetParam().notifications == QuitWithAMovie::Notifications::shown) {
        const DunstControl dunst(m_desktop);
        EXPECT_EQ(dunst.displayed(), 1);
        dunst.run({QStringLiteral("close-all")});
        EXPECT_EQ(dunst.closed(), QStringList{QStringLiteral("KestrikBar | Screen recording saved | ") + said});
    }

    // The movie plays to its end, and lasts as long as it was recorded: from after the
    // countdown (the bar showed a moment after the capture began) until the quit (or the Stop).
    const auto playsWhole = [&](const QString &path) {
        const std::optional<MovieFacts> facts = probeMovie(path);
        EXPECT_TRUE(facts) << "the movie cannot be read";
        if (!facts) {
            return;
        }
        EXPECT_EQ(facts->videoCodec, QStringLiteral("h264"));
        EXPECT_EQ(facts->size, region.size());
        EXPECT_GE(facts->duration, seconds(stopAsked - barShown) - 0.5);
        EXPECT_LE(facts->duration, seconds(stopped - chooserGone) - countdownSeconds + 0.5);
        // Every picture is decoded; none is kept.
        qint64 decodedPictures = 0;
        ASSERT_TRUE(decodeMovie(path, [&](double) {
            ++decodedPictures;
            return false;
        })) << "the movie cannot be decoded";
        EXPECT_EQ(decodedPictures, facts->videoFrames);
        EXPECT_GE(facts->videoFrames, 10);
    };
    playsWhole(movie);

    // The next start tidies its temporary folder and leaves the movie alone.
    m_app.start(QStringLiteral(KESTRIKBAR_BINARY), {});
    ASSERT_TRUE(m_app.waitForStarted());
    ASSERT_TRUE(DesktopDriver::waitForWindow(QStringLiteral("kestrikbar"), QSize(16, 16), stepLimit))
        << "no tray icon after the restart";
    EXPECT_EQ(moviesIn(folder), movies);
    playsWhole(movie);
}

INSTANTIATE_TEST_SUITE_P(
    RecordingRoad, QuittingWithAMovie,
    ::testing::Values(
        QuitWithAMovie{"TheTrayMenusQuitWhileRecording", QuitWithAMovie::Stage::recording, 0,
                       QuitWithAMovie::Notifications::shown},
        QuitWithAMovie{"SigtermWhileRecording", QuitWithAMovie::Stage::recording, SIGTERM,
                       QuitWithAMovie::Notifications::none},
        QuitWithAMovie{"SighupWhileRecording", QuitWithAMovie::Stage::recording, SIGHUP,
                       QuitWithAMovie::Notifications::none},
        QuitWithAMovie{"SigintWhileRecording", QuitWithAMovie::Stage::recording, SIGINT,
                       QuitWithAMovie::Notifications::shown},
        QuitWithAMovie{"SigtermWhileRecordingWithTheNotificationServiceStopped", QuitWithAMovie::Stage::recording,
                       SIGTERM, QuitWithAMovie::Notifications::stopped},
        QuitWithAMovie{"TheTrayMenusQuitWhileReviewing", QuitWithAMovie::Stage::reviewing, 0,
                       QuitWithAMovie::Notifications::none},
        QuitWithAMovie{"SigtermWhileReviewing", QuitWithAMovie::Stage::reviewing, SIGTERM,
                       QuitWithAMovie::Notifications::shown},
        QuitWithAMovie{"CtrlQInTheReviewWindow", QuitWithAMovie::Stage::reviewing, 0,
                       QuitWithAMovie::Notifications::none, QuitWithAMovie::Disks::one,
                       QuitWithAMovie::Quit::ctrlQInTheReview},
        QuitWithAMovie{"TheTrayMenusQuitWithTheMovieInTheUnsentTask", QuitWithAMovie::Stage::attached, 0,
                       QuitWithAMovie::Notifications::shown},
        QuitWithAMovie{"SigtermWithTheMovieInTheUnsentTask", QuitWithAMovie::Stage::attached, SIGTERM,
                       QuitWithAMovie::Notifications::none},
        QuitWithAMovie{"CtrlQInTheTrayMenuWithTheMovieInTheUnsentTask", QuitWithAMovie::Stage::attached, 0,
                       QuitWithAMovie::Notifications::shown, QuitWithAMovie::Disks::one,
                       QuitWithAMovie::Quit::ctrlQInTheMenu},
        QuitWithAMovie{"CtrlQInThePopoverWithTheMovieInTheUnsentTask", QuitWithAMovie::Stage::attached, 0,
                       QuitWithAMovie::Notifications::none, QuitWithAMovie::Disks::one,
                       QuitWithAMovie::Quit::ctrlQInThePopover},
        QuitWithAMovie{"SigtermDuringTheCountdown", QuitWithAMovie::Stage::countdown, SIGTERM,
                       QuitWithAMovie::Notifications::none},
        QuitWithAMovie{"SigtermWithTheTemporaryFolderApart", QuitWithAMovie::Stage::recording, SIGTERM,
                       QuitWithAMovie::Notifications::none, QuitWithAMovie::Disks::temporaryFolderApart},
        QuitWithAMovie{"TheTrayMenusQuitWithTheVideosFolderFull", QuitWithAMovie::Stage::recording, 0,
                       QuitWithAMovie::Notifications::shown, QuitWithAMovie::Disks::fullVideosFolder}),
    [](const ::testing::TestParamInfo<QuitWithAMovie> &info) { return std::string(info.param.name); });

// The app is killed (SIGKILL, as an out-of-memory kill or a session that gives up waiting does)
// while a recording runs, waits in its review, or is attached to the unsent task: nothing can
// be saved then. The next start finds the movie in the private folder: a finished one is saved
// among the user's videos, named for when it was recorded, and the user is told where, once;
// one whose writing the kill cut short cannot be played, and goes without a word.
class KilledWithAMovie : public QuittingWithAMovie
{
protected:
    // The recordings in the app's private folder: its own movie, or one staged for a task.
    [[nodiscard]] QStringList recordingsLeft() const
    {
        return QDir(privateFolder()).entryList({QStringLiteral("kestrikbar-rec*")}, QDir::Files);
    }
};

TEST_P(KilledWithAMovie, TheNextStartSavesWhatPlaysAndSaysWhereOnce)
{
    const QRect region(200, 240, 640, 360);
    ASSERT_NO_FATAL_FAILURE(chooseARegionToRecord(region));
    const std::optional<QRect> bar = waitForTitled(QStringLiteral("^Recording$"));
    ASSERT_TRUE(bar) << "no recording bar";
    // Some seconds of recording, as long as the user chose to record.
    const auto barShown = std::chrono::steady_clock::now();
    spinUntil([&] { return std::chrono::steady_clock::now() - barShown >= 3s; }, 10s);
    if (GetParam().stage != QuitWithAMovie::Stage::recording) {
        ASSERT_NO_FATAL_FAILURE(stopAndReview());
    }
    shot(QStringLiteral("before-the-kill"));
    ASSERT_EQ(::kill(static_cast<pid_t>(m_app.processId()), SIGKILL), 0);
    ASSERT_TRUE(spinUntil([&] { return m_app.state() == QProcess::NotRunning; }, stepLimit));
    ASSERT_EQ(recordingsLeft().size(), 1) << "the movie is not where the kill left it";
    EXPECT_EQ(moviesIn(m_videos), QStringList());

    const auto start = [&] {
        m_app.start(QStringLiteral(KESTRIKBAR_BINARY), {});
        ASSERT_TRUE(m_app.waitForStarted());
        ASSERT_TRUE(DesktopDriver::waitForWindow(QStringLiteral("kestrikbar"), QSize(16, 16), stepLimit))
            << "no tray icon after the restart";
    };
    ASSERT_NO_FATAL_FAILURE(start());
    QString log;
    const auto logged = [&](const QString &text) {
        return spinUntil(
            [&] {
                log += QString::fromLocal8Bit(m_app.readAllStandardError());
                return log.contains(text);
            },
            stepLimit);
    };
    if (GetParam().stage == QuitWithAMovie::Stage::recording) {
        // Cut short while written, the movie has no index: it goes, and nothing is said.
        EXPECT_TRUE(spinUntil([&] { return recordingsLeft().isEmpty(); }, stepLimit))
            << recordingsLeft().join(QStringLiteral(", ")).toStdString();
        EXPECT_EQ(moviesIn(m_videos), QStringList());
        log += QString::fromLocal8Bit(m_app.readAllStandardError());
        EXPECT_FALSE(log.contains(QStringLiteral("Screen recording"))) << log.toStdString();
        return;
    }

    ASSERT_TRUE(spinUntil([&] { return moviesIn(m_videos).size() == 1; }, stepLimit)) << "the movie was not saved";
    const QStringList movies = moviesIn(m_videos);
    const QRegularExpression dated(QStringLiteral(R"(^Screen Recording \d{4}-\d\d-\d\d at \d\d\.\d\d\.\d\d\.mov$)"));
    EXPECT_TRUE(dated.match(movies.front()).hasMatch()) << movies.front().toStdString();
    const QString movie = QDir(m_videos).filePath(movies.front());
    const QString said = QStringLiteral("A recording from KestrikBar's last run was saved as %1.").arg(movie);
    EXPECT_TRUE(logged(QStringLiteral("KestrikBar: Screen recording saved. ") + said)) << log.toStdString();
    const DunstControl dunst(m_desktop);
    ASSERT_TRUE(spinUntil([&] { return dunst.displayed() == 1; }, stepLimit)) << "no notification";
    dunst.run({QStringLiteral("close-all")});
    EXPECT_EQ(dunst.closed(), QStringList{QStringLiteral("KestrikBar | Screen recording saved | ") + said});
    const std::optional<MovieFacts> facts = probeMovie(movie);
    ASSERT_TRUE(facts) << "the saved movie cannot be read";
    EXPECT_EQ(facts->videoCodec, QStringLiteral("h264"));
    EXPECT_EQ(facts->size, region.size());
    EXPECT_GE(facts->duration, 2.5);

    // Said once: nothing of it is left for a later start to save again.
    EXPECT_EQ(recordingsLeft(), QStringList());
}

INSTANTIATE_TEST_SUITE_P(
    RecordingRoad, KilledWithAMovie,
    ::testing::Values(QuitWithAMovie{"InTheReview", QuitWithAMovie::Stage::reviewing, SIGKILL,
                                     QuitWithAMovie::Notifications::shown},
                      QuitWithAMovie{"InTheUnsentTask", QuitWithAMovie::Stage::attached, SIGKILL,
                                     QuitWithAMovie::Notifications::shown},
                      QuitWithAMovie{"InTheUnsentTaskWithTheTemporaryFolderApart", QuitWithAMovie::Stage::attached,
                                     SIGKILL, QuitWithAMovie::Notifications::shown,
                                     QuitWithAMovie::Disks::temporaryFolderApart},
                      QuitWithAMovie{"WhileRecording", QuitWithAMovie::Stage::recording, SIGKILL,
                                     QuitWithAMovie::Notifications::shown}),
    [](const ::testing::TestParamInfo<QuitWithAMovie> &info) { return std::string(info.param.name); });

// The display stops answering while a region is recorded (a hung X server), and the session
// ends the app once its main thread waits on the display: its event loop never sees the
// signal, and the quit's hold cannot say where the movie went. The app still ends by the
// quit's deadline, and its log says something true of the quit: the hold's own word, or the
// deadline's that the quit was cut short, once. The display comes back; a new start runs, and
// saves the movie only if it was left whole.
class QuittingWithTheDisplayStopped : public KilledWithAMovie
{
protected:
    void TearDown() override
    {
        if (m_display > 0) {
            ::kill(m_display, SIGCONT);
        }
        KilledWithAMovie::TearDown();
    }

    // The X server of this session's display: the Xvfb whose first argument is $DISPLAY.
    static pid_t displayServer()
    {
        const QByteArray display = qgetenv("DISPLAY");
        for (const QString &entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
            bool number = false;
            const pid_t pid = pid_t(entry.toInt(&number));
            QFile cmdline(QStringLiteral("/proc/%1/cmdline").arg(entry));
            if (!number || !cmdline.open(QIODevice::ReadOnly)) {
                continue;
            }
            const QList<QByteArray> arguments = cmdline.readAll().split('\0');
            if (arguments.size() > 1 && arguments.at(0).endsWith("Xvfb") && arguments.at(1) == display) {
                return pid;
            }
        }
        return 0;
    }

    // Whether the first thread of `process` waits without a time limit: on a lock another
    // thread holds, or on the display's answer, as it does once a call into a stopped display
    // holds it. Read from the system call it is in.
    static bool mainThreadWaitsForever(qint64 process)
    {
        QFile call(QStringLiteral("/proc/%1/task/%1/syscall").arg(process));
        if (!call.open(QIODevice::ReadOnly)) {
            return false;
        }
        // "number arguments... sp pc", or "running", or "-1 sp pc" outside a call.
        const QList<QByteArray> fields = call.readAll().trimmed().split(' ');
        if (fields.size() < 7) {
            return false;
        }
        const auto argument = [&](int index) { return fields.at(index + 1).toULongLong(nullptr, 16); };
        const long number = fields.front().toLong();
        if (number == SYS_futex) {
            return argument(3) == 0; // no timeout
        }
        // One descriptor, the display's, and a timeout of -1.
        return number == SYS_poll && argument(1) == 1 && (argument(2) & 0xffffffffU) == 0xffffffffU;
    }

    pid_t m_display = 0;
};

TEST_P(QuittingWithTheDisplayStopped, TheAppEndsByTheDeadlineAndItsLogSaysSomethingTrue)
{
    const QRect region(200, 240, 640, 360);
    ASSERT_NO_FATAL_FAILURE(chooseARegionToRecord(region));
    ASSERT_TRUE(waitForTitled(QStringLiteral("^Recording$"))) << "no recording bar";
    // The movie is being written.
    ASSERT_TRUE(spinUntil(
        [&] {
            const QStringList left = recordingsLeft();
            return !left.isEmpty() && QFileInfo(QDir(privateFolder()).filePath(left.front())).size() > 0;
        },
        stepLimit))
        << "no movie is written";
    m_display = displayServer();
    ASSERT_GT(m_display, 0) << "no display server found";

    ASSERT_EQ(::kill(m_display, SIGSTOP), 0);
    // Told to quit once its main thread is held by the display: its event loop never runs
    // again until the display comes back.
    ASSERT_TRUE(spinUntil([&] { return mainThreadWaitsForever(m_app.processId()); }, stepLimit))
        << "the app never waited on the stopped display";
    ASSERT_EQ(::kill(static_cast<pid_t>(m_app.processId()), GetParam().signalNumber), 0);
    const bool ended = spinUntil([&] { return m_app.state() == QProcess::NotRunning; }, 90s);
    ASSERT_EQ(::kill(m_display, SIGCONT), 0);
    ASSERT_TRUE(ended) << "the app still runs well after the quit's deadline";
    EXPECT_EQ(m_app.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(m_app.exitCode(), 0);
    const QString log = QString::fromLocal8Bit(m_app.readAllStandardError());
    const QString cutShort = QStringLiteral(
        "KestrikBar: KestrikBar ended before it finished quitting. A screen recording it still held will be saved "
        "when KestrikBar starts again only if it was left whole.");
    const bool holdTold = log.contains(QStringLiteral("KestrikBar: Screen recording"));
    EXPECT_EQ(log.count(cutShort), holdTold ? 0 : 1) << log.toStdString();

    // The next start runs, and saves the movie only if the quit left it whole.
    m_app.start(QStringLiteral(KESTRIKBAR_BINARY), {});
    ASSERT_TRUE(m_app.waitForStarted());
    ASSERT_TRUE(DesktopDriver::waitForWindow(QStringLiteral("kestrikbar"), QSize(16, 16), stepLimit))
        << "no tray icon after the restart";
    EXPECT_TRUE(spinUntil([&] { return recordingsLeft().isEmpty(); }, stepLimit))
        << recordingsLeft().join(QStringLiteral(", ")).toStdString();
    // Gone from the private folder: saved among the videos, and said, or removed unsaid.
    const QStringList movies = moviesIn(m_videos);
    EXPECT_LE(movies.size(), 1);
    QString nextLog;
    if (!movies.isEmpty()) {
        EXPECT_TRUE(spinUntil(
            [&] {
                nextLog += QString::fromLocal8Bit(m_app.readAllStandardError());
                return nextLog.contains(QStringLiteral("KestrikBar: Screen recording saved"));
            },
            stepLimit))
            << nextLog.toStdString();
        const std::optional<MovieFacts> facts = probeMovie(QDir(m_videos).filePath(movies.front()));
        EXPECT_TRUE(facts && facts->videoFrames > 0) << movies.front().toStdString() << " does not play";
    }
    std::cout << (movies.isEmpty() ? "the next start found no whole movie to save\n"
                                   : "the next start saved the movie\n");
}

INSTANTIATE_TEST_SUITE_P(RecordingRoad, QuittingWithTheDisplayStopped,
                         ::testing::Values(QuitWithAMovie{"SigtermWhileRecording", QuitWithAMovie::Stage::recording,
                                                          SIGTERM, QuitWithAMovie::Notifications::none}),
                         [](const ::testing::TestParamInfo<QuitWithAMovie> &info) { return std::string(info.param.name); });

} // namespace kestrik::test
