// The quit held while the app holds screen recordings: each one is saved among the user's
// videos (the recording under way, those of the unsent task, what the start is still saving),
// each is told once, and the hold ends by its own deadline whatever is still under way.

#include "app/LeftoverRecordings.h"
#include "app/QuitHold.h"
#include "features/capture/attachments/screenrecording/ScreenRecordingCoordinatorFixture.h"
#include "platform/FakeNotificationCenter.h"
#include "support/CrossThreadCompletion.h"

#include <QDir>
#include <QFile>
#include <QThreadPool>

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>

using namespace kestrik;
using namespace kestrik::test;
using namespace std::chrono_literals;

namespace {

class QuitHoldTest : public ScreenRecordingCoordinatorTest
{
public:
    const QString home = folders.root() + QStringLiteral("/home");
    const QString videos = folders.root() + QStringLiteral("/home/Clips");
    ScopedVariable homeVariable{"HOME", home};
    ScopedVariable videosVariable{"XDG_VIDEOS_DIR", videos};
    std::shared_ptr<platform::FakeNotificationCenter> center = std::make_shared<platform::FakeNotificationCenter>();
    QStringList taken;
    QStringList logged;
    int quits = 0;

    QuitHold::Dependencies dependencies()
    {
        QuitHold::Dependencies deps;
        deps.coordinator = coordinator.get();
        deps.takenBySubmission = [this] { return taken; };
        deps.notifications = center;
        deps.sleeper = clock;
        deps.quit = [this] { ++quits; };
        deps.log = [this](const QString &line) { logged << line; };
        return deps;
    }

    // A recording of the unsent task, as staged for it.
    QString staged(const QByteArray &media) const
    {
        const QString path = PrivateTempFiles::pathFor(QStringLiteral("kestrikbar-recording-") + QString::fromLatin1(media)
                                                       + QStringLiteral(".mov"));
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(wholeMovie(media));
        return path;
    }

    QStringList savedMovies() const { return QDir(videos).entryList(QDir::Files, QDir::Name); }

    QStringList savedContents() const
    {
        QStringList media;
        for (const QString &name : savedMovies()) {
            QFile file(QDir(videos).filePath(name));
            EXPECT_TRUE(file.open(QIODevice::ReadOnly));
            media << QString::fromLatin1(file.readAll().mid(36).chopped(116)); // the boxes' media
        }
        media.sort();
        return media;
    }

    QStringList titlesShown() const
    {
        QStringList titles;
        for (const platform::NotificationRequest &request : center->requests) {
            titles << request.title;
        }
        return titles;
    }
};

QCoro::Task<void> whenAnswered(QCoro::Task<bool> answer)
{
    co_await answer;
}

} // namespace

// A quit while a region is recorded, with a recording attached to the unsent task and another
// that a submission on show took along: the recording is finished, both movies that are at
// stake are saved among the user's videos, each is told once, in the log and on the desktop,
// and the quit goes on. The one the submission took goes with the quit.
TEST_F(QuitHoldTest, EveryRecordingAtStakeIsSavedAndToldThenTheQuitGoesOn)
{
    backend->movie->contents = wholeMovie("recorded");
    const QString attached = staged("attached");
    const QString sent = staged("sent");
    taken = {sent};
    begin();
    startRecording();
    deliverFrame();

    QuitHold hold(dependencies());
    ASSERT_TRUE(hold.holdQuit());
    EXPECT_TRUE(hold.holdQuit()) << "another quit meanwhile is held too";
    ASSERT_TRUE(spinUntil([&] { return quits > 0; }));
    EXPECT_EQ(quits, 1);
    EXPECT_EQ(savedContents(), (QStringList{QStringLiteral("attached"), QStringLiteral("recorded")}));
    EXPECT_EQ(UnsavedRecordings::findIn(PrivateTempFiles::directory()), QStringList());
    EXPECT_FALSE(QFile::exists(sent));
    ASSERT_EQ(logged.size(), 2) << logged.join(QLatin1Char('\n')).toStdString();
    for (const QString &movie : savedMovies()) {
        EXPECT_TRUE(logged.contains(QStringLiteral("KestrikBar: Screen recording saved. ")
                                    + QuitHold::savedBody(QDir(videos).filePath(movie))))
            << logged.join(QLatin1Char('\n')).toStdString();
    }
    EXPECT_EQ(titlesShown(), QStringList(2, QStringLiteral("Screen recording saved")));
    EXPECT_FALSE(hold.holdQuit()) << "once let through, a quit goes on";
}

// Nothing at stake: the quit goes on at once, and the copies a submission took go with it.
TEST_F(QuitHoldTest, WithNothingAtStakeTheQuitGoesOnAtOnce)
{
    taken = {staged("sent")};
    QuitHold hold(dependencies());
    EXPECT_FALSE(hold.holdQuit());
    EXPECT_EQ(quits, 0);
    EXPECT_EQ(UnsavedRecordings::findIn(PrivateTempFiles::directory()), QStringList());
    EXPECT_TRUE(logged.isEmpty());
}

// A saving that never ends (a flush or a folder on a disk that stopped answering) holds the
// quit no longer than the hold's own deadline: the saving is told to stop when the time to
// keep runs out, the quit goes on when the time to tell has run out too, and the log says the
// recording will be saved at the next start, where it stays.
TEST_F(QuitHoldTest, TheHoldEndsByItsOwnDeadlineWhateverIsStillUnderWay)
{
    const QString attached = staged("attached");
    std::mutex mutex;
    std::condition_variable changed;
    bool entered = false;
    bool released = false;
    std::atomic<bool> stopSeen{false};
    QuitHold::Dependencies deps = dependencies();
    deps.save = [&](const QStringList &, const QDateTime &, const std::atomic<bool> &stop) {
        std::unique_lock lock(mutex);
        entered = true;
        changed.notify_all();
        changed.wait(lock, [&] { return released; });
        stopSeen = bool(stop);
        return std::vector<UnsavedRecordings::Saved>{};
    };
    const auto release = [&] {
        const std::lock_guard lock(mutex);
        released = true;
        changed.notify_all();
    };
    {
        QuitHold hold(std::move(deps));
        ASSERT_TRUE(hold.holdQuit());
        ASSERT_TRUE(spinUntil([&] {
            const std::lock_guard lock(mutex);
            return entered;
        }));
        clock->advance(QuitHold::keepLimit - 1ms);
        EXPECT_EQ(quits, 0);
        clock->advance(1ms + QuitHold::noticeWait - 1ms);
        EXPECT_EQ(quits, 0);
        clock->advance(1ms);
        EXPECT_EQ(quits, 1);
        EXPECT_EQ(logged, QStringList{QStringLiteral("KestrikBar: Screen recording not saved. ")
                                      + QuitHold::notSavedBeforeQuitBody()});
        release();
        // The saving, let go, was told to stop.
        ASSERT_TRUE(spinUntil([&] { return stopSeen.load(); }));
        QCoreApplication::processEvents();
        EXPECT_EQ(quits, 1);
    }
    EXPECT_EQ(UnsavedRecordings::findIn(PrivateTempFiles::directory()), QStringList{attached});
}

// A quit while the start still saves what an earlier run left waits for it: each movie is saved
// once, and told by the start.
TEST_F(QuitHoldTest, AQuitWaitsForTheStartsSaving)
{
    const QString left = PrivateTempFiles::pathFor(QStringLiteral("kestrikbar-rec-left.mov"));
    QFile file(left);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(wholeMovie("left"));
    file.close();
    LeftoverRecordings leftovers({left}, {center, [this](const QString &line) { logged << line; }});
    QuitHold::Dependencies deps = dependencies();
    deps.leftovers = &leftovers;
    QuitHold hold(std::move(deps));

    leftovers.start();
    ASSERT_TRUE(hold.holdQuit());
    ASSERT_TRUE(spinUntil([&] { return quits > 0; }));
    EXPECT_EQ(savedContents(), QStringList{QStringLiteral("left")});
    ASSERT_EQ(logged.size(), 1);
    EXPECT_TRUE(logged.front().startsWith(QStringLiteral("KestrikBar: Screen recording saved. A recording from "
                                                         "KestrikBar's last run was saved as ")));
    EXPECT_EQ(titlesShown(), QStringList{QStringLiteral("Screen recording saved")});
}

// A task that still waits for its template's list holds the quit, though no recording is at
// stake: it is sent at once (once, whatever quits follow), and the quit goes on once it has
// been answered and told. One still unanswered when the time to keep runs out is named by
// the tasks' side, which the deadline tells; the quit goes on once that is told, or when the
// time to tell has run out too.
TEST_F(QuitHoldTest, AWaitingTaskHoldsTheQuitUntilItIsAnsweredWithinTheDeadline)
{
    enum class Answer { beforeTheDeadline, toldAtTheDeadline, never };
    for (const Answer answer : {Answer::beforeTheDeadline, Answer::toldAtTheDeadline, Answer::never}) {
        SCOPED_TRACE(answer == Answer::beforeTheDeadline   ? "answered before the deadline"
                     : answer == Answer::toldAtTheDeadline ? "told at the deadline"
                                                           : "never told");
        quits = 0;
        int sends = 0;
        bool deadlineCame = false;
        std::function<void(bool)> tell;
        QObject context;
        QuitHold::Dependencies deps = dependencies();
        deps.sendWaitingTasks = [&](CancellationToken deadline) -> std::optional<QCoro::Task<void>> {
            ++sends;
            deadline.onCancel(&context, [&] {
                deadlineCame = true;
                if (answer == Answer::toldAtTheDeadline) {
                    tell(true);
                }
            });
            return whenAnswered(awaitCompletion<bool>([&](std::function<void(bool)> deliver) { tell = deliver; }));
        };
        QuitHold hold(std::move(deps));
        ASSERT_TRUE(hold.holdQuit()) << "a waiting task does not hold the quit";
        EXPECT_TRUE(hold.holdQuit());
        EXPECT_EQ(sends, 1);
        // With nothing recorded, the recordings' side is done once its (empty) saving is.
        ASSERT_TRUE(spinUntil([] { return QThreadPool::globalInstance()->activeThreadCount() == 0; }));
        for (int i = 0; i < 10; ++i) {
            QCoreApplication::processEvents();
        }
        EXPECT_EQ(quits, 0) << "the quit went on before the task was answered";

        switch (answer) {
        case Answer::beforeTheDeadline:
            tell(true);
            EXPECT_TRUE(spinUntil([&] { return quits == 1; })) << "the quit did not go on once the task was answered";
            EXPECT_FALSE(deadlineCame);
            break;
        case Answer::toldAtTheDeadline:
            clock->advance(QuitHold::keepLimit - 1ms);
            EXPECT_FALSE(deadlineCame);
            clock->advance(1ms);
            EXPECT_TRUE(deadlineCame);
            EXPECT_TRUE(spinUntil([&] { return quits == 1; })) << "the quit did not go on once the task was told";
            break;
        case Answer::never:
            clock->advance(QuitHold::keepLimit);
            EXPECT_TRUE(deadlineCame);
            QCoreApplication::processEvents();
            EXPECT_EQ(quits, 0);
            clock->advance(QuitHold::noticeWait);
            EXPECT_EQ(quits, 1) << "the deadline did not end the hold";
            tell(true); // too late: changes nothing
            QCoreApplication::processEvents();
            break;
        }
        EXPECT_EQ(quits, 1);
        EXPECT_FALSE(hold.holdQuit()) << "once let through, a quit goes on";
        EXPECT_EQ(sends, 1);
        EXPECT_TRUE(logged.isEmpty()) << logged.join(QLatin1Char('\n')).toStdString();
    }
}

// Nothing waits and nothing is recorded: the quit goes on at once.
TEST_F(QuitHoldTest, WithNoTaskWaitingTheQuitGoesOnAtOnce)
{
    QuitHold::Dependencies deps = dependencies();
    int sends = 0;
    deps.sendWaitingTasks = [&](CancellationToken) -> std::optional<QCoro::Task<void>> {
        ++sends;
        return std::nullopt;
    };
    QuitHold hold(std::move(deps));
    EXPECT_FALSE(hold.holdQuit());
    EXPECT_EQ(sends, 1);
}
