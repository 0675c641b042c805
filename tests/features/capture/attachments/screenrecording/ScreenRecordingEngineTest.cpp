/*
 * Tests the recording engine by itself, below the coordinator: starting, pausing, timing, size
 * figures, the facecam and the ways a recording ends. Frames and sound go in through a fake
 * backend, a writer passes them on to a fake movie, and the tests read the movie's frames and
 * times back. The fixture's manual clock supplies both the time and the sleeps, so ticks and
 * limits fall due when a test advances it. What the engine reports is gathered in reports. The
 * engine announces a reached limit but goes on recording, so ending it is left to its owner.
 */
#include "features/capture/attachments/AttachmentSizeLimits.h"
#include "features/capture/attachments/screenrecording/CameraOverlayCompositor.h"
#include "features/capture/attachments/screenrecording/RecordingPlatformError.h"
#include "features/capture/attachments/screenrecording/ScreenRecordingEngine.h"
#include "RecordingFakes.h"
#include "platform/camera/FakeCameraSession.h"
#include "support/PrivateTempFiles.h"
#include "testsupport/FakeSleeper.h"
#include "testsupport/ManualClock.h"
#include "testsupport/RunTask.h"
#include "testsupport/TestEnvironment.h"

#include <QCoreApplication>
#include <QDir>
#include <QThread>

#include <gtest/gtest.h>

using namespace kestrik;
using namespace kestrik::test;
using namespace std::chrono_literals;

namespace {

// Builds engines on fakes and gathers what they report. The callbacks point back into this object,
// so an engine must not outlive it; the tests keep theirs as locals.
class ScreenRecordingEngineTest : public ::testing::Test
{
public:
    ScopedUserFolders folders;
    // An engine shares ownership of the backend it was made with, so a test with several cases can
    // put a new one here without disturbing an earlier engine.
    std::shared_ptr<FakeRecordingBackend> backend = std::make_shared<FakeRecordingBackend>();
    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
    // Kept in order of creation, so the index tells which switching-on made a facecam.
    std::vector<std::shared_ptr<FakeFacecam>> facecams;
    // When false, make leaves makeCompositor unset, which the engine answers with a missing
    // camera.
    bool facecamFactory = true;

    // Filled without a lock, which is sound as long as the engine calls back on the main thread;
    // allOnMainThread records whether it does.
    struct Reports
    {
        // Seconds recorded and bytes, one pair for each update.
        std::vector<std::pair<double, std::int64_t>> updates;
        QStringList warnings;
        int maxDurationReached = 0;
        int micSamplesReceived = 0;
        int micConnected = 0;
        int sizeLimitReached = 0;
        // Once false it stays false, so a single call from another thread is enough to show.
        bool allOnMainThread = true;
    } reports;

    // The one clock is both now and sleeper, so advancing it moves the time and wakes the timers
    // together. With two separate fakes, the ticks and the measured time could drift apart.
    std::unique_ptr<ScreenRecordingEngine> make(RecordingConfiguration configuration = withoutMicrophone())
    {
        ScreenRecordingEngine::Dependencies dependencies;
        dependencies.backend = [backend = backend] { return backend; };
        if (facecamFactory) {
            dependencies.makeCompositor = [this](const FacecamStyle &style) {
                facecams.push_back(std::make_shared<FakeFacecam>(style));
                return facecams.back();
            };
        }
        dependencies.now = clock->clock();
        dependencies.sleeper = clock;
        auto engine = std::make_unique<ScreenRecordingEngine>(configuration, dependencies);
        engine->setCallbacks(callbacks());
        return engine;
    }

    ScreenRecordingEngine::Callbacks callbacks()
    {
        // Compares the calling thread with the one the application object lives in. Each callback
        // runs this before it touches its own counter.
        const auto onMain = [this] {
            reports.allOnMainThread =
                reports.allOnMainThread && QThread::currentThread() == QCoreApplication::instance()->thread();
        };
        ScreenRecordingEngine::Callbacks callbacks;
        callbacks.onElapsedUpdate = [this, onMain](double seconds, std::int64_t bytes) {
            onMain();
            reports.updates.emplace_back(seconds, bytes);
        };
        callbacks.onSizeWarning = [this, onMain](const QString &text) {
            onMain();
            reports.warnings << text;
        };
        callbacks.onMaxDurationReached = [this, onMain] {
            onMain();
            ++reports.maxDurationReached;
        };
        callbacks.onMicSamplesReceived = [this, onMain] {
            onMain();
            ++reports.micSamplesReceived;
        };
        callbacks.onMicConnected = [this, onMain] {
            onMain();
            ++reports.micConnected;
        };
        callbacks.onSizeLimitReached = [this, onMain] {
            onMain();
            ++reports.sizeLimitReached;
        };
        return callbacks;
    }

    static RecordingConfiguration withoutMicrophone()
    {
        RecordingConfiguration configuration;
        configuration.captureMicrophone = false;
        return configuration;
    }

    // Has the same 64 × 36 size as the default frame of deliverFrame, so a pixel position in a
    // test is also one in the movie.
    static CaptureContent screen() { return CaptureContent::screen({0, 0, 64, 36}, 1.0); }

    // Hands a frame to the running capture and waits until the writer has taken it.
    void deliverFrame(int ms, QSize size = {64, 36})
    {
        // Counted before the frame is handed over. Counted afterwards, a fast writer might already
        // have taken the frame, and the wait would be for one that never comes.
        const std::size_t before = backend->movie->frameCount();
        backend->frames->deliver(frameAt(ms, size));
        ASSERT_TRUE(spinUntil([&] { return backend->movie->frameCount() > before; }));
    }

    // Runs a task to its end and turns the outcome into one string that a table of cases can
    // compare. The prefix tells which of the two error types was thrown; another type passes
    // through and fails the test.
    template<class T>
    static QString failureOf(QCoro::Task<T> task)
    {
        try {
            runTask(std::move(task));
        } catch (const ScreenRecordingError &error) {
            return QStringLiteral("recording: ") + error.errorDescription().value_or(QStringLiteral("(nothing shown)"));
        } catch (const RecordingPlatformError &error) {
            return QStringLiteral("platform: ") + error.errorDescription();
        }
        return QStringLiteral("(succeeded)");
    }

    // QDir lists a directory that doesn't exist as empty, so this also works before anything was
    // written.
    static QStringList privateFiles() { return QDir(PrivateTempFiles::directory()).entryList(QDir::Files); }
};

} // namespace

// The second start names other content, yet the first stays in force: one frame source is opened,
// and it has the region's size.
TEST_F(ScreenRecordingEngineTest, StartingTwiceStartsOneCaptureConfiguredFromTheOptions)
{
    RecordingConfiguration configuration = withoutMicrophone();
    configuration.showCursor = false;
    auto engine = make(configuration);
    runTask(engine->start(CaptureContent::region({100, 50, 1001, 601}, 1.0)));
    runTask(engine->start(screen()));

    EXPECT_TRUE(engine->isRecording());
    EXPECT_EQ(backend->frameSourcesOpened, 1);
    EXPECT_EQ(backend->frames->startCount(), 1);
    EXPECT_EQ(backend->microphonesOpened, 0);
    ASSERT_TRUE(backend->streamConfiguration);
    // The 1001 × 601 region becomes 1000 × 600, as each odd side is rounded down to an even
    // number. The interval of 33,333 µs below is a thirtieth of a second.
    EXPECT_EQ(backend->streamConfiguration->frameSize, QSize(1000, 600));
    EXPECT_EQ(backend->streamConfiguration->minimumFrameInterval, std::chrono::microseconds(33'333));
    EXPECT_FALSE(backend->streamConfiguration->showsCursor);
    runTask(engine->cancel());
}

// The number of opened microphones shows how far a start got: 0 when the microphone itself fails,
// 1 when the session or the content is refused after it. In no case may a capture start or a file
// remain.
TEST_F(ScreenRecordingEngineTest, StartFailuresHappenBeforeAnythingIsRecorded)
{
    const struct
    {
        const char *name;
        std::function<void(FakeRecordingBackend &)> arrange;
        QString failure;
        int microphonesOpened;
    } cases[] = {
        {"microphone that cannot be opened", [](FakeRecordingBackend &b) { b.microphoneError = QStringLiteral("Connection refused"); },
         QStringLiteral("recording: Couldn't open the microphone. Check your sound settings."), 0},
        {"no X11 session", [](FakeRecordingBackend &b) { b.unavailableReason = QStringLiteral("Screen recording needs an X11 session."); },
         QStringLiteral("platform: Screen recording needs an X11 session."), 1},
        {"content that cannot be captured", [](FakeRecordingBackend &b) { b.frameSourceError = QStringLiteral("Capture area outside the screen"); },
         QStringLiteral("platform: Capture area outside the screen"), 1},
    };
    for (const auto &c : cases) {
        backend = std::make_shared<FakeRecordingBackend>();
        c.arrange(*backend);
        RecordingConfiguration configuration;
        configuration.captureMicrophone = true;
        auto engine = make(configuration);
        EXPECT_EQ(failureOf(engine->start(screen())), c.failure) << c.name;
        EXPECT_FALSE(engine->isRecording()) << c.name;
        EXPECT_EQ(backend->microphonesOpened, c.microphonesOpened) << c.name;
        EXPECT_EQ(backend->frames->startCount(), 0) << c.name;
        EXPECT_TRUE(privateFiles().isEmpty()) << c.name;
    }
}

// This failure comes later than the ones above: the source is open and refuses to run. The engine
// still counts as recording, so its owner has to call cancel before it is idle again.
TEST_F(ScreenRecordingEngineTest, ACaptureThatFailsToStartLeavesTheEngineForCancel)
{
    backend->frames->startError = QStringLiteral("The grabber stopped");
    auto engine = make();
    EXPECT_EQ(failureOf(engine->start(screen())), QStringLiteral("platform: The grabber stopped"));
    EXPECT_TRUE(engine->isRecording());
    EXPECT_EQ(clock->pendingSleeps(), 0u);  // no timers run

    runTask(engine->cancel());
    EXPECT_FALSE(engine->isRecording());
    // With nothing being recorded, stop fails with an error that has no text for the user.
    EXPECT_EQ(failureOf(engine->stop()), QStringLiteral("recording: (nothing shown)"));
}

// Recorded time moves in ticks of 0.5 s and leaves pauses out, and stop gives the time of the last
// tick, not the exact moment.
TEST_F(ScreenRecordingEngineTest, TheRecordedTimeIsTheLastTicksAndLeavesPausesOut)
{
    auto engine = make();
    runTask(engine->start(screen()));
    deliverFrame(0);
    clock->advanceSeconds(10);
    runTask(engine->pause());
    runTask(engine->pause());  // nothing to do
    EXPECT_EQ(backend->frames->stopCount(), 1);
    const std::size_t updatesBeforePause = reports.updates.size();
    clock->advanceSeconds(15);
    EXPECT_EQ(reports.updates.size(), updatesBeforePause);  // no ticks reported while paused

    runTask(engine->resume());
    EXPECT_EQ(backend->frames->startCount(), 2);
    // 10 s before the pause and 15.3 s after it make 25.3 s, and the last tick fell at 25.0. At
    // 375,000 bytes a second the estimate is then 9,375,000.
    clock->advanceSeconds(15.3);
    const auto result = runTask(engine->stop());

    EXPECT_DOUBLE_EQ(result.duration, 25.0);  // 15.3 s after resuming, the last tick was at 15
    ASSERT_FALSE(reports.updates.empty());
    EXPECT_DOUBLE_EQ(reports.updates.back().first, 25.0);
    EXPECT_EQ(reports.updates.back().second, 25 * 375'000);
    EXPECT_DOUBLE_EQ(reports.updates.front().first, 0.5);
    EXPECT_TRUE(reports.allOnMainThread);
    // Stopping let go of the callbacks.
    EXPECT_FALSE(engine->callbacks().onElapsedUpdate);
    EXPECT_EQ(failureOf(engine->stop()), QStringLiteral("recording: (nothing shown)"));
}

// The first tick is due at 0.5 s, so a stop at 0.4 s gives a duration of 0 although a frame was
// written.
TEST_F(ScreenRecordingEngineTest, AStopBeforeTheFirstTickRecordsNoTime)
{
    auto engine = make();
    runTask(engine->start(screen()));
    deliverFrame(0);
    clock->advanceSeconds(0.4);
    const auto result = runTask(engine->stop());
    EXPECT_EQ(result.duration, 0.0);
    EXPECT_TRUE(reports.updates.empty());
}

// Unlike the recorded time, this limit goes on counting through a pause: 60 s of recording, 120 s
// paused and 119.9 s after resuming make 299.9, and the last 0.1 s reaches 300.
TEST_F(ScreenRecordingEngineTest, TheMaximumDurationCountsFromTheStartPausesIncluded)
{
    RecordingConfiguration configuration = withoutMicrophone();
    configuration.maxDurationSeconds = 300;
    auto engine = make(configuration);
    runTask(engine->start(screen()));
    clock->advanceSeconds(60);
    runTask(engine->pause());
    clock->advanceSeconds(120);
    runTask(engine->resume());
    clock->advanceSeconds(119.9);
    EXPECT_EQ(reports.maxDurationReached, 0);
    clock->advanceSeconds(0.1);
    EXPECT_EQ(reports.maxDurationReached, 1);
    clock->advanceSeconds(300);
    EXPECT_EQ(reports.maxDurationReached, 1);  // the engine does not stop by itself
    EXPECT_TRUE(engine->isRecording());
    runTask(engine->cancel());
}

// Zero and negative limits are due at once. Infinity, NaN and 1e300 don't fit a clock duration, so
// a careless conversion could overflow into a time already past and report them straight away.
TEST_F(ScreenRecordingEngineTest, UnusualMaximumDurations)
{
    const struct
    {
        double seconds;
        int reachedAtOnce;
    } cases[] = {{0, 1}, {-5, 1}, {std::numeric_limits<double>::infinity(), 0},
                 {std::numeric_limits<double>::quiet_NaN(), 0}, {1e300, 0}};
    for (const auto &c : cases) {
        reports = {};
        RecordingConfiguration configuration = withoutMicrophone();
        configuration.maxDurationSeconds = c.seconds;
        auto engine = make(configuration);
        runTask(engine->start(screen()));
        // Moving the clock by nothing still wakes the sleeps that are already due.
        clock->advance(0s);
        EXPECT_EQ(reports.maxDurationReached, c.reachedAtOnce) << c.seconds;
        runTask(engine->cancel());
    }
}

// No frame is delivered, so the figures come from the bit rates alone. With this quality and a
// microphone they grow by 766,000 bytes a second, or 7,660,000 in 10 s.
TEST_F(ScreenRecordingEngineTest, TheSizeEstimateGrowsByTheBitRatesAndWarnsAbove500MiB)
{
    RecordingConfiguration configuration;
    configuration.quality = RecordingQuality::hd1080;
    configuration.captureMicrophone = true;
    // The run lasts 685 s in all, so a maximum of an hour keeps that limit out of the test.
    configuration.maxDurationSeconds = 3600;
    auto engine = make(configuration);
    runTask(engine->start(screen()));
    clock->advanceSeconds(10);
    ASSERT_FALSE(reports.updates.empty());
    EXPECT_EQ(reports.updates.back().second, 10 * 766'000);

    // 524,288,000 bytes at 766,000 per second are passed at 684.45 s.
    clock->advanceSeconds(674);
    // After 684 s the estimate is 523,944,000 bytes, just under the mark. Half a second later it
    // is 524,327,000, which the message shows as 524.3 MB.
    EXPECT_TRUE(reports.warnings.isEmpty());
    clock->advanceSeconds(0.5);
    EXPECT_EQ(reports.warnings,
              QStringList{QStringLiteral("Recording is approaching Kestrik's 1 GB limit (524.3 MB estimated).")});
    clock->advanceSeconds(0.5);
    EXPECT_EQ(reports.warnings.size(), 2);  // every tick while above
    runTask(engine->cancel());
}

// The reported size is the bit rate's estimate until the movie has written more than that; from
// then on the movie's own count is used for the updates, the warning and the limit.
TEST_F(ScreenRecordingEngineTest, TheMoviesOwnBytesCountOnceTheyOutgrowTheEstimateAndEndItNearTheLimit)
{
    auto engine = make();  // 720p without microphone: 375,000 bytes a second
    runTask(engine->start(screen()));
    deliverFrame(0);
    clock->advanceSeconds(10);
    ASSERT_FALSE(reports.updates.empty());
    EXPECT_EQ(reports.updates.back().second, 3'750'000);

    // The encoder spent a pause's budget afterwards: the movie is larger than the bit rate says.
    backend->movie->bytesWritten = 600'000'000;
    deliverFrame(33);
    clock->advanceSeconds(0.5);
    // After 10.5 s the bit rate alone would give 3,937,500 bytes.
    EXPECT_EQ(reports.updates.back().second, 600'000'000);
    EXPECT_EQ(reports.warnings,
              QStringList{QStringLiteral("Recording is approaching Kestrik's 1 GB limit (600 MB estimated).")});

    // The movie may still grow by the margin as it is finished: the limit is reported there, once.
    const std::int64_t stopAt = AttachmentSizeLimits::hardLimit - ScreenRecordingEngine::sizeLimitMargin;
    // One byte short of the mark must stay silent. The next step sets the exact value, which
    // already counts as reached.
    backend->movie->bytesWritten = stopAt - 1;
    deliverFrame(66);
    clock->advanceSeconds(0.5);
    EXPECT_EQ(reports.sizeLimitReached, 0);
    backend->movie->bytesWritten = stopAt;
    deliverFrame(100);
    // 1.5 s bring three ticks with the count at the mark, and still a single report, unlike the
    // size warning, which is repeated.
    clock->advanceSeconds(1.5);
    EXPECT_EQ(reports.sizeLimitReached, 1);
    EXPECT_TRUE(reports.allOnMainThread);
    EXPECT_TRUE(engine->isRecording());  // the coordinator stops it
    runTask(engine->cancel());
}

// Follows sound and picture side by side into one movie. Receiving samples and being connected are
// separate reports, and the test waits for the second so that the sound has got through before the
// stop.
TEST_F(ScreenRecordingEngineTest, AStoppedRecordingGivesItsMovieAndReportsTheMicrophoneOnTheMainThread)
{
    RecordingConfiguration configuration;
    configuration.captureMicrophone = true;
    auto engine = make(configuration);
    runTask(engine->start(screen()));
    EXPECT_EQ(backend->microphone->startCount(), 1);

    backend->frames->deliver(frameAt(100));
    backend->microphone->deliver(soundAt(110));
    ASSERT_TRUE(spinUntil([&] { return reports.micConnected == 1; }));
    deliverFrame(133);
    clock->advanceSeconds(1);
    const auto result = runTask(engine->stop());

    EXPECT_EQ(result.url, QUrl::fromLocalFile(backend->movie->path));
    EXPECT_TRUE(QFileInfo(backend->movie->path).fileName().startsWith(QStringLiteral("kestrikbar-rec-")));
    EXPECT_TRUE(backend->movie->path.endsWith(QStringLiteral(".mov")));
    EXPECT_TRUE(QFile::exists(backend->movie->path));
    EXPECT_TRUE(result.microphoneAudioSaved);
    EXPECT_DOUBLE_EQ(result.duration, 1.0);
    EXPECT_EQ(reports.micSamplesReceived, 1);
    EXPECT_TRUE(reports.allOnMainThread);
    EXPECT_EQ(backend->frames->stopCount(), 1);
    EXPECT_EQ(backend->microphone->stopCount(), 1);
}

// Shows two ends without a usable movie: stop without a frame fails but still leaves the engine
// idle, and cancel throws the recording away without an error.
TEST_F(ScreenRecordingEngineTest, StoppingWithoutAFrameFailsAndCancelRemovesTheMovie)
{
    auto engine = make();
    runTask(engine->start(screen()));
    EXPECT_EQ(failureOf(engine->stop()),
              QStringLiteral("recording: Recording failed: No video data was captured. Try recording for at least a few seconds."));
    EXPECT_FALSE(engine->isRecording());

    auto second = make();
    runTask(second->start(screen()));
    deliverFrame(0);
    // A file is put at the movie's path by hand, so that its absence afterwards shows that cancel
    // removed it.
    QFile partial(backend->movie->path);
    ASSERT_TRUE(partial.open(QIODevice::WriteOnly));
    partial.close();
    runTask(second->cancel());
    EXPECT_FALSE(QFile::exists(backend->movie->path));
    EXPECT_TRUE(backend->movie->cancelled);
    EXPECT_FALSE(second->isRecording());
}

// Hiding and switching off are different things. Hiding through updateConfiguration leaves the
// camera running and just keeps it out of the frames, so it can come back at the next one;
// setFacecamEnabled(false) stops the facecam and lets it go.
TEST_F(ScreenRecordingEngineTest, FacecamSwitchAndVisibility)
{
    RecordingConfiguration configuration = withoutMicrophone();
    configuration.facecamStyle.corner = FacecamCorner::topLeft;
    configuration.facecamStyle.sizeFraction = 0.5;  // an 18-pixel square at (16, 16) of 64 × 36
    auto engine = make(configuration);
    runTask(engine->setFacecamEnabled(true));  // before the start, as the coordinator does
    ASSERT_EQ(facecams.size(), 1u);
    EXPECT_TRUE(facecams[0]->isRunning());
    runTask(engine->start(screen()));

    // Pixel (20, 20) lies in the facecam's square, which runs from 16 up to 34 on both axes. The
    // alpha bits are forced on so that the colour alone is compared.
    const auto red = [&](std::size_t frame) {
        return (backend->movie->frame(frame).pixel(20, 20) | 0xff000000) == QColor(Qt::red).rgb();
    };
    deliverFrame(0);
    EXPECT_TRUE(red(0));

    configuration.facecamStyle.isVisible = false;
    engine->updateConfiguration(configuration);
    deliverFrame(33);
    EXPECT_FALSE(red(1));
    EXPECT_TRUE(facecams[0]->isRunning());  // hidden, the camera keeps running
    EXPECT_FALSE(facecams[0]->style().isVisible);

    configuration.facecamStyle.isVisible = true;
    engine->updateConfiguration(configuration);
    deliverFrame(66);
    EXPECT_TRUE(red(2));

    runTask(engine->setFacecamEnabled(false));
    EXPECT_EQ(facecams[0]->stops, 1);
    EXPECT_FALSE(engine->facecamCompositor());
    deliverFrame(100);
    EXPECT_FALSE(red(3));

    // Switching on again makes a new facecam.
    runTask(engine->setFacecamEnabled(true));
    EXPECT_EQ(facecams.size(), 2u);
    deliverFrame(133);
    EXPECT_TRUE(red(4));
    runTask(engine->stop());
    // Stopping the recording also stops the facecam in use, without a separate call to switch it
    // off.
    EXPECT_EQ(facecams[1]->stops, 1);
}

// Puts the real compositor on a fake camera, where the test above uses a fake facecam, so it
// covers the whole way from a camera picture to a pixel in the movie.
TEST_F(ScreenRecordingEngineTest, TheCameraCompositorBurnsTheCameraPictureIntoTheFrames)
{
    const auto camera = std::make_shared<platform::FakeCameraSession>();
    RecordingConfiguration configuration = withoutMicrophone();
    configuration.facecamStyle.corner = FacecamCorner::topLeft;
    configuration.facecamStyle.sizeFraction = 0.5;  // an 18-pixel square at (16, 16) of 64 × 36
    // With no rounding, the corners of the square can't affect the pixels checked below.
    configuration.facecamStyle.cornerRadius = 0;
    ScreenRecordingEngine::Dependencies dependencies;
    dependencies.backend = [backend = backend] { return backend; };
    dependencies.makeCompositor = [camera](const FacecamStyle &style) {
        return CameraOverlayCompositor::make(style, {camera, nullptr, std::make_shared<FakeSleeper>()});
    };
    auto engine = std::make_unique<ScreenRecordingEngine>(configuration, dependencies);

    runTask(engine->setFacecamEnabled(true));
    ASSERT_TRUE(engine->facecamCompositor());
    EXPECT_EQ(engine->facecamCompositor()->captureSession(), camera);
    runTask(engine->start(screen()));
    // Only the newest camera picture counts.
    camera->deliver(QImage(640, 480, QImage::Format_RGB32));
    // The pixels of the picture before this one were never set. The green one has to replace it
    // before a frame is drawn.
    camera->deliver([] {
        QImage picture(640, 480, QImage::Format_RGB32);
        picture.fill(Qt::green);
        return picture;
    }());
    deliverFrame(0);
    const QImage frame = backend->movie->frame(0);
    // (24, 24) is inside the square from 16 up to 34. (40, 24) lies to the right of it and must
    // keep the colour of the captured frame.
    EXPECT_EQ(frame.pixel(24, 24), QColor(Qt::green).rgb());
    EXPECT_EQ(frame.pixel(40, 24), QColor(Qt::darkGray).rgb());

    runTask(engine->setFacecamEnabled(false));
    EXPECT_EQ(camera->stopCount, 1);
    runTask(engine->cancel());
}

// Two failures end differently: without a factory there is no facecam afterwards, while one that
// refuses to start stays in place without running.
TEST_F(ScreenRecordingEngineTest, FacecamThatCannotStart)
{
    facecamFactory = false;
    auto withoutCamera = make();
    EXPECT_EQ(failureOf(withoutCamera->setFacecamEnabled(true)), QStringLiteral("recording: Recording failed: No camera found."));
    EXPECT_FALSE(withoutCamera->facecamCompositor());

    facecamFactory = true;
    auto engine = make();
    runTask(engine->setFacecamEnabled(false));  // nothing to switch off
    EXPECT_TRUE(facecams.empty());
    // The factory's facecam refuses: the failure is passed on and the facecam stays, not running.
    ScreenRecordingEngine::Dependencies dependencies;
    auto refusing = std::make_shared<FakeFacecam>(FacecamStyle());
    refusing->startError = ScreenRecordingError::permissionDenied(QStringLiteral("Camera access is required for facecam."));
    dependencies.backend = [backend = backend] { return backend; };
    dependencies.makeCompositor = [refusing](const FacecamStyle &) { return refusing; };
    dependencies.now = clock->clock();
    dependencies.sleeper = clock;
    // This engine gets no callbacks, so the start, the frame and the cancel also have to work with
    // none set.
    ScreenRecordingEngine refused(withoutMicrophone(), dependencies);
    EXPECT_EQ(failureOf(refused.setFacecamEnabled(true)), QStringLiteral("recording: Camera access is required for facecam."));
    EXPECT_EQ(refused.facecamCompositor(), refusing);
    runTask(refused.start(screen()));
    deliverFrame(0);
    // A facecam that is present but never ran must leave the captured picture alone, so the
    // square's place isn't red.
    EXPECT_NE(backend->movie->frame(0).pixel(20, 20) | 0xff000000, QColor(Qt::red).rgb());
    runTask(refused.cancel());
}

// Destroying an engine without stop or cancel has to end both sources before the destructor
// returns, since the counts are read straight after it.
TEST_F(ScreenRecordingEngineTest, AnEngineLetGoWhileRecordingStopsItsCapture)
{
    RecordingConfiguration configuration;
    configuration.captureMicrophone = true;
    auto engine = make(configuration);
    runTask(engine->start(screen()));
    // Frames and sound are handed over without waiting, so the engine may go while some of them
    // are still queued.
    for (int i = 0; i < 20; ++i) {
        backend->frames->deliver(frameAt(i * 33));
        backend->microphone->deliver(soundAt(i * 33));
    }
    engine.reset();
    EXPECT_EQ(backend->frames->stopCount(), 1);
    EXPECT_EQ(backend->microphone->stopCount(), 1);
    backend->frames->deliver(frameAt(1000));  // no handler any more
    // A sleep left pending would later wake up for an engine that is gone.
    EXPECT_EQ(clock->pendingSleeps(), 0u);
}

// A stop has to let the writer empty its queue before it finishes the movie. Otherwise the end of
// a recording would be lost whenever the encoder had fallen behind.
TEST_F(ScreenRecordingEngineTest, FramesStillWaitingForTheWriterAtTheStopAreKept)
{
    auto engine = make();
    runTask(engine->start(screen()));
    deliverFrame(0);
    // A busy encoder: the writer waits in the movie with the next frame, the others queue.
    backend->movie->holdVideo(true);
    // deliverFrame would not do here, as it waits for the frame count to grow, which the held
    // movie prevents.
    for (const int ms : {33, 66, 100}) {
        backend->frames->deliver(frameAt(ms));
    }
    clock->advanceSeconds(2);
    // A QCoro task begins to run when it is called, so the stop is under way while the frames are
    // still held. The hold has to be lifted before runTask, or the stop would wait for a writer
    // that can't move.
    auto stopping = engine->stop();
    backend->movie->holdVideo(false);
    runTask(std::move(stopping));

    const std::vector<microseconds> all{0ms, 33ms, 66ms, 100ms};
    // All four frames must be there in order. The clock stood at 2 s when the stop was called, so
    // the last one, at 100 ms, is shown for 1.9 s.
    EXPECT_EQ(backend->movie->frameTimes(), all);
    // The last frame lasts until the stop.
    EXPECT_EQ(backend->movie->endTimeCopy(), microseconds(2s));
}
