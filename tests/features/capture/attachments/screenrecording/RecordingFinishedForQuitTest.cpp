// What a quit asks of the recording: whatever stage it is in, its movie is finished as Stop
// finishes it, out of the review, and left whole in the private folder, where the quit finds
// it among the recordings to save.

#include "features/capture/attachments/screenrecording/UnsavedRecordings.h"
#include "ScreenRecordingCoordinatorFixture.h"

#include <QCoreApplication>
#include <QFile>

#include <gtest/gtest.h>

using namespace kestrik;
using namespace kestrik::test;
using namespace std::chrono_literals;

namespace {

class RecordingFinishedForQuit : public ScreenRecordingCoordinatorTest
{
public:
    static constexpr std::chrono::milliseconds limit{15'000};

    static QByteArray contents(const QString &path)
    {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
};

} // namespace

// A quit while a recording runs, is paused, is being finished after Stop, or waits in its
// review: the movie is finished (never cancelled), no review opens, no result reaches the
// draft (the app is quitting), and the movie stays, whole, for the quit to save.
TEST_F(RecordingFinishedForQuit, TheMovieIsFinishedAndLeftWholeForTheQuitToSave)
{
    const struct
    {
        const char *name;
        std::function<void()> before;
    } cases[] = {
        {"recording", [] {}},
        {"paused",
         [this] {
             coordinator->pauseOrResume();
             ASSERT_TRUE(spinUntil([&] { return coordinator->isPaused(); }));
         }},
        {"finishing after Stop", [this] { coordinator->stopRecording(); }},
        {"reviewing",
         [this] {
             coordinator->stopRecording();
             ASSERT_TRUE(spinUntil([&] { return windows.review.has_value(); }));
         }},
    };
    for (const auto &c : cases) {
        backend = std::make_shared<FakeRecordingBackend>();
        backend->movie->contents = wholeMovie(QByteArray("the movie of ") + c.name);
        coordinator = make();
        begin();
        startRecording();
        deliverFrame();
        clock->advanceSeconds(2);
        c.before();
        ASSERT_TRUE(coordinator->hasMovieAtStake()) << c.name;

        EXPECT_EQ(runTask(coordinator->finishForQuit(limit)), std::nullopt) << c.name;
        const QStringList movies = UnsavedRecordings::findIn(PrivateTempFiles::directory());
        ASSERT_EQ(movies.size(), 1) << c.name << ": " << privateFiles().join(QStringLiteral(", ")).toStdString();
        EXPECT_EQ(contents(movies.front()), backend->movie->contents) << c.name;
        EXPECT_TRUE(UnsavedRecordings::isWholeMovie(movies.front())) << c.name;
        EXPECT_TRUE(backend->movie->finished) << c.name;
        EXPECT_FALSE(backend->movie->cancelled) << c.name;
        QCoreApplication::processEvents(); // a review would open in a step of its own
        EXPECT_FALSE(windows.review) << c.name;
        EXPECT_FALSE(windows.controlsShown) << c.name;
        EXPECT_TRUE(results.empty()) << c.name;
        EXPECT_TRUE(discards.empty()) << c.name;
        EXPECT_FALSE(coordinator->hasMovieAtStake()) << c.name;
        ASSERT_TRUE(QFile::remove(movies.front()));
    }
}

// A finish that never ends (an encoder stuck on a frame) holds the quit no longer than the
// limit, and says the recording couldn't be finished.
TEST_F(RecordingFinishedForQuit, AFinishThatHangsIsGivenUpAtTheLimit)
{
    begin();
    startRecording();
    deliverFrame();
    clock->advanceSeconds(1);
    backend->movie->holdVideo(true);
    // The finish waits behind this frame, taken before the stop, on the writer's queue.
    backend->frames->deliver(frameAt(33));

    auto finishing = coordinator->finishForQuit(limit);
    clock->advance(limit - 1ms);
    EXPECT_TRUE(coordinator->isFinishingRecording());
    clock->advance(1ms);
    EXPECT_EQ(runTask(std::move(finishing)), ScreenRecordingCoordinator::notFinishedBeforeQuitText());

    // The encoder comes back after all: still no review for a quitting app.
    backend->movie->holdVideo(false);
    ASSERT_TRUE(spinUntil([&] { return !coordinator->isFinishingRecording(); }));
    QCoreApplication::processEvents();
    EXPECT_FALSE(windows.review);
}

// Before a movie exists (the chooser, the countdown), a quit holds nothing; a failed finish
// is told as it is.
TEST_F(RecordingFinishedForQuit, WithoutAMovieNothingIsHeldAndAFailedFinishIsTold)
{
    EXPECT_FALSE(coordinator->hasMovieAtStake());
    begin();
    EXPECT_FALSE(coordinator->hasMovieAtStake()) << "chooser";
    windows.chooser->chosen(region());
    EXPECT_FALSE(coordinator->hasMovieAtStake()) << "countdown";
    EXPECT_EQ(runTask(coordinator->finishForQuit(limit)), std::nullopt);
    // The countdown's end after the quit's start records nothing.
    std::exchange(windows.countdownDone, {})();
    QCoreApplication::processEvents();
    EXPECT_FALSE(coordinator->hasEngine());

    // A recording whose movie fails as it is finished.
    backend = std::make_shared<FakeRecordingBackend>();
    backend->movie->finishFails = true;
    backend->movie->finishError = QStringLiteral("Input/output error");
    coordinator = make();
    begin();
    startRecording();
    deliverFrame();
    EXPECT_EQ(runTask(coordinator->finishForQuit(limit)), QStringLiteral("Recording failed: Input/output error"));
}
