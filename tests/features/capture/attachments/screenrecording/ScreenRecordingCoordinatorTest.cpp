#include "features/capture/attachments/AttachmentSizeLimits.h"
#include "features/capture/attachments/screenrecording/SavedRecording.h"
#include "features/capture/attachments/screenrecording/ScreenRecordingCoordinator.h"
#include "RecordingFakes.h"
#include "support/PrivateTempFiles.h"
#include "testsupport/ManualClock.h"
#include "testsupport/RunTask.h"
#include "testsupport/TestEnvironment.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <gtest/gtest.h>

using namespace kestrik;
using namespace kestrik::test;
using namespace std::chrono_literals;

namespace {

// The recording's windows as the coordinator drives them: what is shown, and the answers
// the test gives in the user's place.
class FakeRecordingWindows final : public RecordingWindows
{
public:
    std::optional<ChooserAnswers> chooser;
    int choosersPresented = 0;
    int choosersReleased = 0;
    std::vector<int> countdowns;
    std::function<void()> countdownDone;
    bool controlsShown = false;
    int controlsShowings = 0;
    bool facecamPreviewShown = false;
    int facecamPreviewShowings = 0;
    std::optional<FacecamStyle> facecamPreviewStyle;
    std::optional<PendingRecordingPreview> review;
    std::optional<ReviewActions> reviewActions;
    int reviewsRaised = 0;

    void presentChooser(ChooserAnswers answers) override
    {
        ++choosersPresented;
        chooser = std::move(answers);
    }
    void releaseChooser() override { ++choosersReleased; }
    void showCountdown(int seconds, std::function<void()> completion) override
    {
        countdowns.push_back(seconds);
        countdownDone = std::move(completion);
    }
    void showControls(ScreenRecordingCoordinator &) override
    {
        controlsShown = true;
        ++controlsShowings;
    }
    void dismissControls() override { controlsShown = false; }
    void showFacecamPreview(const std::shared_ptr<platform::CameraCaptureSession> &, const FacecamStyle &style) override
    {
        facecamPreviewShown = style.isVisible;
        ++facecamPreviewShowings;
        facecamPreviewStyle = style;
    }
    void hideFacecamPreview() override { facecamPreviewShown = false; }
    void dismissFacecamPreview() override { facecamPreviewShown = false; }
    void showReview(const PendingRecordingPreview &preview, ReviewActions actions) override
    {
        review = preview;
        reviewActions = std::move(actions);
    }
    void dismissReview() override
    {
        review.reset();
        reviewActions.reset();
    }
    void raiseReview() override { ++reviewsRaised; }

    // The user picks `content` in the chooser, then sits through the countdown.
    void choose(const CaptureContent &content)
    {
        chooser->chosen(content);
        if (countdownDone) {
            std::exchange(countdownDone, {})();
        }
    }
};

class ScreenRecordingCoordinatorTest : public ::testing::Test
{
public:
    ScopedUserFolders folders;
    FakeRecordingWindows windows;
    std::shared_ptr<FakeRecordingBackend> backend = std::make_shared<FakeRecordingBackend>();
    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
    std::vector<std::shared_ptr<FakeFacecam>> facecams;
    std::optional<ScreenRecordingError> facecamStartError;
    bool withCamera = true;
    std::vector<std::shared_ptr<ScreenRecordingEngine>> engines;
    std::unique_ptr<ScreenRecordingCoordinator> coordinator = make();

    std::vector<ScreenRecordingCoordinating::Result> results;
    std::vector<std::optional<ScreenRecordingError>> discards;
    int previewsReady = 0;

    // An engine must not be let go while it records.
    void TearDown() override
    {
        for (const auto &engine : engines) {
            if (engine->isRecording()) {
                runTask(engine->cancel());
            }
        }
    }

    std::unique_ptr<ScreenRecordingCoordinator> make()
    {
        ScreenRecordingCoordinator::Dependencies dependencies;
        dependencies.windows = &windows;
        dependencies.sleeper = clock;
        dependencies.makeEngine = [this](const RecordingConfiguration &configuration) {
            ScreenRecordingEngine::Dependencies engineDependencies;
            engineDependencies.backend = [backend = backend] { return backend; };
            if (withCamera) {
                engineDependencies.makeCompositor = [this](const FacecamStyle &style) {
                    facecams.push_back(std::make_shared<FakeFacecam>(style));
                    facecams.back()->startError = facecamStartError;
                    return facecams.back();
                };
            }
            engineDependencies.now = clock->clock();
            engineDependencies.sleeper = clock;
            engines.push_back(std::make_shared<ScreenRecordingEngine>(configuration, engineDependencies));
            return engines.back();
        };
        return std::make_unique<ScreenRecordingCoordinator>(dependencies);
    }

    static RecordingConfiguration withoutMicrophone()
    {
        RecordingConfiguration configuration;
        configuration.captureMicrophone = false;
        return configuration;
    }

    static CaptureContent region() { return CaptureContent::region({10, 10, 64, 36}, 1.0); }

    // Begins a recording and waits for the chooser (with the microphone on, it opens once
    // the microphone has answered) or for the outcome.
    void begin(RecordingConfiguration configuration = withoutMicrophone(),
               ScreenRecordingStartMode mode = ScreenRecordingStartMode::appendToDraft())
    {
        const int choosers = windows.choosersPresented;
        const std::size_t outcomes = results.size();
        coordinator->setOnPreviewReady([this] { ++previewsReady; });
        coordinator->begin(
            configuration, mode, [this](const ScreenRecordingCoordinating::Result &result) { results.push_back(result); },
            [this](const std::optional<ScreenRecordingError> &error) { discards.push_back(error); });
        ASSERT_TRUE(spinUntil([&] { return windows.choosersPresented > choosers || results.size() > outcomes; }));
    }

    // Chooses content and waits until the engine records.
    void startRecording()
    {
        windows.choose(region());
        ASSERT_TRUE(spinUntil([&] { return coordinator->isRecording() || !results.empty(); }));
    }

    // With the microphone on, the first frame waits for sound: sound follows until it is written.
    void deliverFrame()
    {
        const std::size_t before = backend->movie->frameCount();
        backend->frames->deliver(frameAt(0));
        const bool microphone = coordinator->configuration().captureMicrophone;
        int soundAtMs = 0;
        ASSERT_TRUE(spinUntil([&] {
            if (microphone) {
                backend->microphone->deliver(soundAt(soundAtMs += 10));
            }
            return backend->movie->frameCount() > before;
        }));
    }

    // Records one frame, stops, and waits for the review (or the outcome).
    void recordAndStop()
    {
        startRecording();
        deliverFrame();
        coordinator->stopRecording();
        ASSERT_TRUE(spinUntil([&] { return windows.review.has_value() || !results.empty(); }));
    }

    static QString failureText(const ScreenRecordingCoordinating::Result &result)
    {
        const auto *error = std::get_if<ScreenRecordingError>(&result);
        if (!error) {
            return QStringLiteral("(staged)");
        }
        return error->errorDescription().value_or(QStringLiteral("(nothing shown)"));
    }

    static QStringList privateFiles() { return QDir(PrivateTempFiles::directory()).entryList(QDir::Files); }
};

} // namespace

TEST_F(ScreenRecordingCoordinatorTest, ARecordingRunsFromTheChooserThroughTheReviewIntoAnAttachment)
{
    RecordingConfiguration configuration = withoutMicrophone();
    configuration.quality = RecordingQuality::hd1080;
    begin(configuration, ScreenRecordingStartMode::replaceDraft(std::nullopt));
    EXPECT_EQ(windows.choosersPresented, 1);
    EXPECT_TRUE(coordinator->awaitingChooserSelection());
    EXPECT_EQ(coordinator->configuration(), configuration);

    windows.chooser->chosen(region());
    EXPECT_TRUE(coordinator->isActive());
    EXPECT_EQ(windows.countdowns, std::vector<int>{5});
    EXPECT_FALSE(coordinator->hasEngine());  // nothing starts before the countdown ends

    std::exchange(windows.countdownDone, {})();
    ASSERT_TRUE(spinUntil([&] { return coordinator->isRecording(); }));
    EXPECT_TRUE(windows.controlsShown);
    EXPECT_EQ(backend->content, region());
    deliverFrame();
    clock->advanceSeconds(2);
    EXPECT_DOUBLE_EQ(coordinator->elapsedSeconds(), 2.0);
    EXPECT_GT(coordinator->estimatedFileBytes(), 0);

    coordinator->stopRecording();
    ASSERT_TRUE(spinUntil([&] { return windows.review.has_value(); }));
    EXPECT_FALSE(windows.controlsShown);
    EXPECT_FALSE(coordinator->isActive());
    EXPECT_FALSE(coordinator->isRecording());
    EXPECT_FALSE(coordinator->hasEngine());
    EXPECT_DOUBLE_EQ(windows.review->duration, 2.0);
    EXPECT_EQ(windows.review->mode, ScreenRecordingStartMode::replaceDraft(std::nullopt));
    EXPECT_FALSE(windows.review->sizeWarning);
    const QString movie = windows.review->url.toLocalFile();
    EXPECT_TRUE(QFileInfo::exists(movie));
    // The bit rate's estimate gives way to the movie's real size.
    EXPECT_EQ(coordinator->estimatedFileBytes(), QFileInfo(movie).size());

    windows.reviewActions->attach();
    ASSERT_EQ(results.size(), 1u);
    const auto *staged = std::get_if<StagedAttachment>(&results[0]);
    ASSERT_TRUE(staged);
    EXPECT_TRUE(staged->isVideo);
    EXPECT_EQ(staged->durationSeconds, 2.0);
    EXPECT_TRUE(QFileInfo::exists(staged->fileURL.toLocalFile()));
    EXPECT_FALSE(QFileInfo::exists(movie));  // moved, not copied
    EXPECT_EQ(previewsReady, 1);
    EXPECT_FALSE(windows.review);
    EXPECT_FALSE(coordinator->pendingPreview());
    EXPECT_TRUE(discards.empty());
}

TEST_F(ScreenRecordingCoordinatorTest, OnlyTheFirstChooserAnswerCounts)
{
    begin();
    windows.chooser->cancelled();
    windows.chooser->cancelled();
    windows.chooser->chosen(region());
    windows.chooser->failed(QStringLiteral("late"));
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(std::get<ScreenRecordingError>(results[0]), ScreenRecordingError::cancelled());
    EXPECT_TRUE(windows.countdowns.empty());
    EXPECT_EQ(windows.choosersReleased, 1);

    results.clear();
    begin();
    windows.chooser->failed(QStringLiteral("The display went away."));
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(failureText(results[0]), QStringLiteral("Recording failed: The display went away."));
}

TEST_F(ScreenRecordingCoordinatorTest, ABeginWhileBusyIsTurnedAwayAndLeavesTheRecordingAlone)
{
    const auto secondBegin = [this] {
        std::vector<ScreenRecordingCoordinating::Result> second;
        RecordingConfiguration other = withoutMicrophone();
        other.showCursor = false;
        coordinator->begin(other, ScreenRecordingStartMode::replaceDraft(std::nullopt),
                           [&](const ScreenRecordingCoordinating::Result &result) { second.push_back(result); }, {});
        EXPECT_EQ(coordinator->configuration(), withoutMicrophone());
        EXPECT_EQ(coordinator->startMode(), ScreenRecordingStartMode::appendToDraft());
        EXPECT_EQ(second.size(), 1u);
        return second.empty() ? false : std::get<ScreenRecordingError>(second[0]) == ScreenRecordingError::cancelled();
    };

    begin();
    EXPECT_TRUE(secondBegin()) << "chooser up";
    EXPECT_EQ(windows.choosersPresented, 1);

    startRecording();
    EXPECT_TRUE(secondBegin()) << "recording";
    EXPECT_EQ(engines.size(), 1u);
    deliverFrame();
    coordinator->stopRecording();
    ASSERT_TRUE(spinUntil([&] { return windows.review.has_value(); }));

    EXPECT_TRUE(secondBegin()) << "review waiting";
    EXPECT_EQ(windows.reviewsRaised, 1);
    EXPECT_TRUE(windows.review);

    // The first recording still reports to its own callbacks.
    windows.reviewActions->attach();
    ASSERT_EQ(results.size(), 1u);
    EXPECT_TRUE(std::holds_alternative<StagedAttachment>(results[0]));
}

TEST_F(ScreenRecordingCoordinatorTest, StopTwiceOrStopWithTheMaximumDurationFinishesOnce)
{
    RecordingConfiguration configuration = withoutMicrophone();
    configuration.maxDurationSeconds = 3;
    begin(configuration);
    startRecording();
    deliverFrame();
    clock->advanceSeconds(3);  // the maximum duration stops the recording
    coordinator->stopRecording();
    coordinator->stopRecording();
    ASSERT_TRUE(spinUntil([&] { return windows.review.has_value(); }));
    spinUntil([] { return false; }, 100ms);
    EXPECT_TRUE(results.empty());
    EXPECT_EQ(backend->sinksMade, 1);
    EXPECT_FALSE(coordinator->isFinishingRecording());
    coordinator->stopRecording();  // no engine any more
    EXPECT_FALSE(coordinator->isFinishingRecording());
}

TEST_F(ScreenRecordingCoordinatorTest, AMovieRefusedBySizeIsDeletedWithoutAReview)
{
    // An empty movie after stopping.
    backend->movie->contents.clear();
    begin();
    recordAndStop();
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(std::get<ScreenRecordingError>(results[0]).kind(), ScreenRecordingError::Kind::fileTooLarge);
    EXPECT_FALSE(windows.review);
    EXPECT_TRUE(privateFiles().isEmpty());

    // A movie that went missing by the time it is attached.
    backend = std::make_shared<FakeRecordingBackend>();
    results.clear();
    begin();
    recordAndStop();
    ASSERT_TRUE(windows.review);
    ASSERT_TRUE(QFile::remove(windows.review->url.toLocalFile()));
    windows.reviewActions->attach();
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(std::get<ScreenRecordingError>(results[0]), ScreenRecordingError::fileTooLarge(QStringLiteral("Could not read file size.")));
    EXPECT_EQ(previewsReady, 1);  // the popover comes back all the same
    EXPECT_FALSE(windows.review);
}

TEST_F(ScreenRecordingCoordinatorTest, AMovieOverTheAttachmentLimitIsKeptForSavingWithoutTheAttach)
{
    backend->movie->fileSize = AttachmentSizeLimits::hardLimit + 1;
    begin();
    recordAndStop();
    ASSERT_TRUE(windows.review);
    EXPECT_TRUE(results.empty());
    EXPECT_EQ(windows.review->attachRefusal,
              std::get<AttachmentSizeLimits::Rejected>(AttachmentSizeLimits::validate(AttachmentSizeLimits::hardLimit + 1))
                  .message);
    const QString movie = windows.review->url.toLocalFile();
    EXPECT_EQ(QFileInfo(movie).size(), AttachmentSizeLimits::hardLimit + 1);
    // The estimate ends at the movie's real size.
    EXPECT_EQ(coordinator->estimatedFileBytes(), AttachmentSizeLimits::hardLimit + 1);

    // Saving is the review's own; discarding works as for any movie.
    windows.reviewActions->discard();
    EXPECT_FALSE(QFileInfo::exists(movie));
    EXPECT_EQ(discards, std::vector<std::optional<ScreenRecordingError>>{ScreenRecordingError::cancelled()});
    EXPECT_TRUE(results.empty());
}

TEST_F(ScreenRecordingCoordinatorTest, ARecordingStopsByItselfNearTheAttachmentLimitAndSaysWhy)
{
    begin();
    startRecording();
    deliverFrame();
    backend->movie->bytesWritten = AttachmentSizeLimits::hardLimit - ScreenRecordingEngine::sizeLimitMargin;
    deliverFrame();
    clock->advance(ScreenRecordingEngine::elapsedTickInterval);
    ASSERT_TRUE(spinUntil([&] { return windows.review.has_value(); }));
    EXPECT_FALSE(windows.controlsShown);
    EXPECT_FALSE(windows.review->attachRefusal);  // the whole movie, within the limit
    EXPECT_EQ(windows.review->sizeWarning, ScreenRecordingCoordinator::sizeLimitReachedText());
    EXPECT_EQ(ScreenRecordingCoordinator::sizeLimitReachedText(),
              QStringLiteral("Recording stopped at Kestrik's 998.6 MB attachment limit."));
    EXPECT_TRUE(results.empty());
}

TEST_F(ScreenRecordingCoordinatorTest, AMovieThatCannotBeWrittenEndsTheRecordingAtOnce)
{
    begin();
    startRecording();
    deliverFrame();
    backend->movie->failWhileWriting = true;
    backend->frames->deliver(frameAt(33));
    // No stop: the failure itself ends the recording and reaches the completion.
    ASSERT_TRUE(spinUntil([&] { return !results.empty(); }));
    EXPECT_EQ(failureText(results[0]), QStringLiteral("Recording failed: Input/output error"));
    EXPECT_EQ(coordinator->sizeWarning(), QStringLiteral("Recording failed: Input/output error"));  // the bar's line
    EXPECT_FALSE(windows.controlsShown);
    EXPECT_FALSE(windows.review);
    EXPECT_FALSE(coordinator->isRecording());
    EXPECT_FALSE(coordinator->hasEngine());
    EXPECT_TRUE(privateFiles().isEmpty());
}

TEST_F(ScreenRecordingCoordinatorTest, AFullDiskEndsTheRecordingAtOnceAndReviewsWhatWasRecorded)
{
    const QString reason =
        QStringLiteral("The recording stopped because the disk has no more room for it (No space left on device).");
    const struct
    {
        const char *name;
        std::optional<qint64> fileSize;
        bool attachable;
    } cases[] = {
        {"within the attachment limit", std::nullopt, true},
        {"over the attachment limit", AttachmentSizeLimits::hardLimit + 1, false},
    };
    for (const auto &c : cases) {
        backend = std::make_shared<FakeRecordingBackend>();
        backend->movie->fileSize = c.fileSize;
        results.clear();
        discards.clear();
        begin();
        startRecording();
        deliverFrame();
        backend->movie->diskFull = true;
        backend->frames->deliver(frameAt(33));
        // No stop: the full disk ends the recording, and what was written is reviewed as usual.
        ASSERT_TRUE(spinUntil([&] { return windows.review.has_value() || !results.empty(); })) << c.name;
        EXPECT_TRUE(results.empty()) << c.name;
        ASSERT_TRUE(windows.review) << c.name;
        EXPECT_EQ(windows.review->sizeWarning, reason) << c.name;
        EXPECT_EQ(coordinator->sizeWarning(), reason) << c.name;
        EXPECT_EQ(windows.review->attachRefusal.has_value(), !c.attachable) << c.name;
        EXPECT_FALSE(windows.controlsShown) << c.name;
        EXPECT_FALSE(coordinator->isRecording()) << c.name;
        EXPECT_FALSE(coordinator->hasEngine()) << c.name;
        EXPECT_EQ(backend->movie->frameCount(), 1u) << c.name;
        const QString movie = windows.review->url.toLocalFile();
        EXPECT_TRUE(QFileInfo::exists(movie)) << c.name;
        if (c.attachable) {
            windows.reviewActions->attach();
            ASSERT_EQ(results.size(), 1u) << c.name;
            EXPECT_EQ(failureText(results[0]), QStringLiteral("(staged)")) << c.name;
        } else {
            windows.reviewActions->discard();
            EXPECT_FALSE(QFileInfo::exists(movie)) << c.name;
            EXPECT_TRUE(results.empty()) << c.name;
        }
    }

    // A disk full before the first frame was written leaves nothing to keep, and says so.
    backend = std::make_shared<FakeRecordingBackend>();
    results.clear();
    begin();
    startRecording();
    backend->movie->diskFull = true;
    backend->frames->deliver(frameAt(0));
    ASSERT_TRUE(spinUntil([&] { return !results.empty(); }));
    EXPECT_EQ(failureText(results[0]), QStringLiteral("Recording failed: No space left on device"));
    EXPECT_FALSE(windows.review);
    EXPECT_FALSE(coordinator->hasEngine());
    EXPECT_TRUE(privateFiles().filter(QStringLiteral("kestrikbar-rec-")).isEmpty());
}

TEST_F(ScreenRecordingCoordinatorTest, AMicrophoneThatCannotBeOpenedIsToldBeforeTheChooser)
{
    RecordingConfiguration configuration;
    configuration.captureMicrophone = true;
    backend->microphoneError = QStringLiteral("Connection refused");
    begin(configuration);
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(failureText(results[0]), QStringLiteral("Couldn't open the microphone. Check your sound settings."));
    EXPECT_EQ(windows.choosersPresented, 0);
    EXPECT_TRUE(windows.countdowns.empty());
    EXPECT_FALSE(coordinator->isActive());

    // A recording again once the microphone is back, and one without it, reach the chooser.
    backend->microphoneError.reset();
    begin(configuration);
    EXPECT_EQ(windows.choosersPresented, 1);
    windows.chooser->cancelled();
    begin(withoutMicrophone());
    EXPECT_EQ(windows.choosersPresented, 2);
}

TEST_F(ScreenRecordingCoordinatorTest, AMicrophoneThatSavedNothingIsNotedInTheReview)
{
    RecordingConfiguration configuration;
    configuration.captureMicrophone = true;
    backend->movie->refuseAudio = true;
    begin(configuration);
    recordAndStop();
    ASSERT_TRUE(windows.review);
    EXPECT_EQ(windows.review->sizeWarning, ScreenRecordingCoordinator::microphoneNotSavedText());
    EXPECT_EQ(coordinator->sizeWarning(), ScreenRecordingCoordinator::microphoneNotSavedText());

    // The next recording starts without the earlier warning and figures.
    windows.reviewActions->discard();
    begin();
    startRecording();
    EXPECT_FALSE(coordinator->sizeWarning());
    EXPECT_EQ(coordinator->elapsedSeconds(), 0);
    EXPECT_EQ(coordinator->estimatedFileBytes(), 0);
}

TEST_F(ScreenRecordingCoordinatorTest, FailuresToStartOrStopReachTheCompletionAndCleanUp)
{
    const struct
    {
        const char *name;
        std::function<void(FakeRecordingBackend &)> arrange;
        bool withMicrophone;
        QString text;
    } starts[] = {
        {"microphone gone after the check", [](FakeRecordingBackend &b) { b.microphoneError = QStringLiteral("refused"); },
         true, QStringLiteral("Couldn't open the microphone. Check your sound settings.")},
        {"content refused", [](FakeRecordingBackend &b) { b.frameSourceError = QStringLiteral("BadMatch"); }, false,
         QStringLiteral("Recording failed: BadMatch")},
    };
    for (const auto &c : starts) {
        backend = std::make_shared<FakeRecordingBackend>();
        results.clear();
        RecordingConfiguration configuration = withoutMicrophone();
        configuration.captureMicrophone = c.withMicrophone;
        begin(configuration);
        ASSERT_TRUE(windows.chooser) << c.name;
        c.arrange(*backend);
        windows.choose(region());
        ASSERT_TRUE(spinUntil([&] { return !results.empty(); })) << c.name;
        EXPECT_EQ(failureText(results[0]), c.text) << c.name;
        EXPECT_FALSE(coordinator->isActive()) << c.name;
        EXPECT_FALSE(coordinator->hasEngine()) << c.name;
        EXPECT_FALSE(windows.controlsShown) << c.name;
        EXPECT_TRUE(privateFiles().isEmpty()) << c.name;
    }

    // Stopped before any frame: no movie.
    backend = std::make_shared<FakeRecordingBackend>();
    results.clear();
    begin();
    startRecording();
    coordinator->stopRecording();
    ASSERT_TRUE(spinUntil([&] { return !results.empty(); }));
    EXPECT_EQ(failureText(results[0]),
              QStringLiteral("Recording failed: No video data was captured. Try recording for at least a few seconds."));
    EXPECT_FALSE(windows.controlsShown);
    EXPECT_FALSE(windows.review);
    EXPECT_FALSE(coordinator->isRecording());
    EXPECT_FALSE(coordinator->isFinishingRecording());
    EXPECT_TRUE(privateFiles().isEmpty());
}

TEST_F(ScreenRecordingCoordinatorTest, DiscardAndReRecordDeleteTheMovie)
{
    begin();
    recordAndStop();
    const QString first = windows.review->url.toLocalFile();
    windows.reviewActions->discard();
    EXPECT_FALSE(QFileInfo::exists(first));
    ASSERT_EQ(discards.size(), 1u);
    EXPECT_EQ(discards[0], ScreenRecordingError::cancelled());
    EXPECT_TRUE(results.empty());
    EXPECT_EQ(previewsReady, 0);

    // Re-record keeps the mode and the callbacks; cancelling its chooser reports through the
    // completion.
    backend = std::make_shared<FakeRecordingBackend>();
    discards.clear();
    begin(withoutMicrophone(), ScreenRecordingStartMode::replaceDraft(std::nullopt));
    recordAndStop();
    const QString second = windows.review->url.toLocalFile();
    windows.reviewActions->reRecord();
    EXPECT_FALSE(QFileInfo::exists(second));
    EXPECT_FALSE(windows.review);
    EXPECT_EQ(windows.choosersPresented, 3);
    EXPECT_EQ(coordinator->startMode(), ScreenRecordingStartMode::replaceDraft(std::nullopt));
    windows.chooser->cancelled();
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(std::get<ScreenRecordingError>(results[0]), ScreenRecordingError::cancelled());
    EXPECT_TRUE(discards.empty());
}

TEST_F(ScreenRecordingCoordinatorTest, TheFacecamIsShownHiddenForGoodOrLeftOutWhenItFails)
{
    RecordingConfiguration configuration = withoutMicrophone();
    configuration.includeFacecam = true;
    begin(configuration);
    startRecording();
    ASSERT_EQ(facecams.size(), 1u);
    EXPECT_TRUE(facecams[0]->isRunning());
    EXPECT_TRUE(windows.facecamPreviewShown);

    coordinator->toggleFacecam();
    EXPECT_FALSE(windows.facecamPreviewShown);
    EXPECT_FALSE(coordinator->configuration().includeFacecam);
    EXPECT_FALSE(coordinator->configuration().facecamStyle.isVisible);
    ASSERT_TRUE(spinUntil([&] { return !coordinator->engine()->facecamCompositor(); }));
    EXPECT_FALSE(facecams[0]->isRunning());
    deliverFrame();
    coordinator->stopRecording();
    ASSERT_TRUE(spinUntil([&] { return windows.review.has_value(); }));
    windows.reviewActions->discard();

    // Included but not shown: the first toggle starts the camera.
    backend = std::make_shared<FakeRecordingBackend>();
    configuration.facecamStyle.isVisible = false;
    begin(configuration);
    startRecording();
    EXPECT_EQ(facecams.size(), 1u);
    coordinator->toggleFacecam();
    ASSERT_TRUE(spinUntil([&] { return facecams.size() == 2 && facecams[1]->isRunning(); }));
    EXPECT_TRUE(windows.facecamPreviewShown);
    EXPECT_TRUE(coordinator->configuration().includeFacecam);
    runTask(coordinator->engine()->cancel());

    // No camera: the recording goes on without it and says why.
    windows = FakeRecordingWindows();
    withCamera = false;
    engines.clear();
    backend = std::make_shared<FakeRecordingBackend>();
    configuration.facecamStyle.isVisible = true;
    coordinator = make();
    begin(configuration);
    startRecording();
    EXPECT_TRUE(coordinator->isRecording());
    EXPECT_EQ(coordinator->sizeWarning(), QStringLiteral("Facecam unavailable: No camera found."));
    EXPECT_FALSE(coordinator->configuration().includeFacecam);
    EXPECT_FALSE(windows.facecamPreviewShown);
    runTask(coordinator->engine()->cancel());
}

TEST_F(ScreenRecordingCoordinatorTest, PauseAndResumeFollowTheEngine)
{
    begin();
    startRecording();
    coordinator->pauseOrResume();
    ASSERT_TRUE(spinUntil([&] { return coordinator->isPaused(); }));
    EXPECT_EQ(backend->frames->stopCount(), 1);
    coordinator->pauseOrResume();
    ASSERT_TRUE(spinUntil([&] { return !coordinator->isPaused(); }));
    EXPECT_EQ(backend->frames->startCount(), 2);

    // Without an engine there is nothing to pause.
    runTask(coordinator->engine()->cancel());
    coordinator = make();
    coordinator->pauseOrResume();
    EXPECT_FALSE(coordinator->isPaused());
}

TEST_F(ScreenRecordingCoordinatorTest, TheMicrophoneWatchdogWarnsOnlyWhenSoundIsMissing)
{
    const auto report = [this](const char *what) {
        const auto &callbacks = coordinator->engine()->callbacks();
        (QByteArray(what) == "delivered" ? callbacks.onMicSamplesReceived : callbacks.onMicConnected)();
    };
    const struct
    {
        const char *name;
        bool microphone;
        std::function<void()> atStart;
        std::function<void()> between;  // after the first check
        std::optional<QString> atFirstCheck;
        std::optional<QString> atSecondCheck;
    } cases[] = {
        {"no microphone", false, {}, {}, std::nullopt, std::nullopt},
        {"no sound at all", true, {}, {}, ScreenRecordingCoordinator::noMicrophoneSignalText(),
         ScreenRecordingCoordinator::noMicrophoneSignalText()},
        {"sound delivered late, never written", true, {}, [&] { report("delivered"); },
         ScreenRecordingCoordinator::noMicrophoneSignalText(), ScreenRecordingCoordinator::microphoneNotWrittenText()},
        {"sound written late", true, {}, [&] { report("written"); }, ScreenRecordingCoordinator::noMicrophoneSignalText(),
         std::nullopt},
        {"sound delivered at once", true, [&] { report("delivered"); }, {}, std::nullopt, std::nullopt},
    };
    for (const auto &c : cases) {
        backend = std::make_shared<FakeRecordingBackend>();
        RecordingConfiguration configuration;
        configuration.captureMicrophone = c.microphone;
        begin(configuration);
        startRecording();
        ASSERT_TRUE(coordinator->isRecording()) << c.name;
        if (c.atStart) {
            c.atStart();
        }
        clock->advance(2500ms);
        EXPECT_EQ(coordinator->micInputWarning(), c.atFirstCheck) << c.name;
        if (c.between) {
            c.between();
        }
        clock->advance(2500ms);
        EXPECT_EQ(coordinator->micInputWarning(), c.atSecondCheck) << c.name;
        runTask(coordinator->engine()->cancel());
        coordinator = make();
    }

    // A stop before the first check ends the watchdog.
    backend = std::make_shared<FakeRecordingBackend>();
    RecordingConfiguration configuration;
    backend->movie->refuseAudio = true;
    begin(configuration);
    startRecording();
    deliverFrame();
    coordinator->stopRecording();
    ASSERT_TRUE(spinUntil([&] { return windows.review.has_value(); }));
    clock->advance(10s);
    EXPECT_FALSE(coordinator->micInputWarning());
}

TEST_F(ScreenRecordingCoordinatorTest, TheWatchdogWaitsInRealTime)
{
    ScreenRecordingCoordinator::Dependencies dependencies;
    dependencies.windows = &windows;
    dependencies.makeEngine = [this](const RecordingConfiguration &configuration) {
        ScreenRecordingEngine::Dependencies engineDependencies;
        engineDependencies.backend = [backend = backend] { return backend; };
        engineDependencies.now = clock->clock();
        engineDependencies.sleeper = clock;
        engines.push_back(std::make_shared<ScreenRecordingEngine>(configuration, engineDependencies));
        return engines.back();
    };
    coordinator = std::make_unique<ScreenRecordingCoordinator>(dependencies);  // the system's sleeper
    RecordingConfiguration configuration;
    configuration.captureMicrophone = true;
    begin(configuration);
    const auto started = std::chrono::steady_clock::now();
    startRecording();
    ASSERT_TRUE(spinUntil([&] { return coordinator->micInputWarning().has_value(); }, 30s));
    EXPECT_GE(std::chrono::steady_clock::now() - started, 2400ms);
    EXPECT_EQ(coordinator->micInputWarning(), ScreenRecordingCoordinator::noMicrophoneSignalText());
}

TEST_F(ScreenRecordingCoordinatorTest, ContentThatGoesAwayStopsTheRecordingAndTheReviewSaysWhy)
{
    const struct
    {
        const char *name;
        CaptureContent content;
        QString reason;
    } cases[] = {
        {"window", CaptureContent::window(7, {10, 10, 64, 36}, 1.0),
         QStringLiteral("The recording stopped because its window was closed.")},
        {"screen", CaptureContent::screen({0, 0, 64, 36}, 1.0),
         QStringLiteral("The recording stopped because the screen could no longer be captured.")},
    };
    for (const auto &c : cases) {
        backend = std::make_shared<FakeRecordingBackend>();
        begin();
        windows.choose(c.content);
        ASSERT_TRUE(spinUntil([&] { return coordinator->isRecording(); })) << c.name;
        deliverFrame();
        VideoSample end;
        end.status = VideoSample::Status::stopped;
        backend->frames->deliver(end);

        ASSERT_TRUE(spinUntil([&] { return windows.review.has_value(); })) << c.name;
        EXPECT_EQ(windows.review->sizeWarning, c.reason) << c.name;
        EXPECT_TRUE(results.empty()) << c.name;
        EXPECT_EQ(backend->movie->frameCount(), 1u) << c.name;
        EXPECT_TRUE(QFile::exists(windows.review->url.toLocalFile())) << c.name;
        windows.reviewActions->discard();
    }
}

namespace {

// An environment variable set for the life of the object.
class ScopedVariable
{
public:
    ScopedVariable(const char *name, const QString &value)
        : m_name(name)
        , m_old(qgetenv(name))
        , m_wasSet(qEnvironmentVariableIsSet(name))
    {
        qputenv(name, QFile::encodeName(value));
    }
    ~ScopedVariable()
    {
        if (m_wasSet) {
            qputenv(m_name, m_old);
        } else {
            qunsetenv(m_name);
        }
    }
    ScopedVariable(const ScopedVariable &) = delete;
    ScopedVariable &operator=(const ScopedVariable &) = delete;

private:
    const char *m_name;
    QByteArray m_old;
    bool m_wasSet;
};

} // namespace

namespace kestrik {
void PrintTo(const ScreenRecordingCoordinator::QuitOutcome &outcome, std::ostream *out)
{
    *out << "saved as " << outcome.savedAs.value_or(QStringLiteral("(nowhere)")).toStdString() << ", failure "
         << outcome.failure.value_or(QStringLiteral("(none)")).toStdString();
}
} // namespace kestrik

namespace {

// The user's folders of a quit: home, and the videos folder named by XDG_VIDEOS_DIR.
class QuitWithAMovieTest : public ScreenRecordingCoordinatorTest
{
public:
    const QString home = folders.root() + QStringLiteral("/home");
    const QString videos = folders.root() + QStringLiteral("/home/Clips");
    ScopedVariable homeVariable{"HOME", home};
    ScopedVariable videosVariable{"XDG_VIDEOS_DIR", videos};

    static constexpr std::chrono::milliseconds limit{15'000};

    // "Screen Recording 2026-03-04 at 15.02.09.mov" in `folder`.
    static bool isDatedMovieIn(const std::optional<QString> &path, const QString &folder)
    {
        static const QRegularExpression dated(
            QStringLiteral(R"(^Screen Recording \d{4}-\d\d-\d\d at \d\d\.\d\d\.\d\d\.mov$)"));
        return path && QFileInfo(*path).absolutePath() == QDir(folder).absolutePath()
               && dated.match(QFileInfo(*path).fileName()).hasMatch();
    }

    static QString contents(const QString &path)
    {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }
};

} // namespace

// A quit while a recording runs, is paused, is being finished after Stop, or waits in its
// review: the movie is finished as Stop finishes it (never cancelled), no review opens, and
// it goes to the user's videos folder under a dated name; the private temporary folder,
// which the next start empties, keeps nothing of it. No result reaches the draft: the app
// is quitting.
TEST_F(QuitWithAMovieTest, TheMovieIsFinishedAndSavedAmongTheUsersVideos)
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
        backend->movie->contents = QByteArray("the movie of ") + c.name;
        coordinator = make();
        begin();
        startRecording();
        deliverFrame();
        clock->advanceSeconds(2);
        c.before();
        ASSERT_TRUE(coordinator->hasMovieAtStake()) << c.name;

        const ScreenRecordingCoordinator::QuitOutcome outcome = runTask(coordinator->keepForQuit(limit));
        EXPECT_EQ(outcome.failure, std::nullopt) << c.name;
        EXPECT_TRUE(isDatedMovieIn(outcome.savedAs, videos))
            << c.name << ": " << outcome.savedAs.value_or("").toStdString();
        EXPECT_EQ(contents(outcome.savedAs.value_or(QString())), QString::fromUtf8(backend->movie->contents)) << c.name;
        EXPECT_TRUE(backend->movie->finished) << c.name;
        EXPECT_FALSE(backend->movie->cancelled) << c.name;
        EXPECT_TRUE(privateFiles().isEmpty())
            << c.name << ": " << privateFiles().join(QStringLiteral(", ")).toStdString();
        spinUntil([] { return false; }, 50ms);  // a review that would open in a step of its own
        EXPECT_FALSE(windows.review) << c.name;
        EXPECT_FALSE(windows.controlsShown) << c.name;
        EXPECT_TRUE(results.empty()) << c.name;
        EXPECT_TRUE(discards.empty()) << c.name;
        EXPECT_FALSE(coordinator->hasMovieAtStake()) << c.name;
        ASSERT_TRUE(QFile::remove(*outcome.savedAs));
    }
}

// Two movies saved in the same second keep both: the second takes the name with " (2)".
TEST_F(QuitWithAMovieTest, ASecondMovieOfTheSameSecondTakesNoOthersPlace)
{
    const QDateTime when(QDate(2026, 3, 4), QTime(15, 2, 9));
    std::vector<QString> saved;
    for (const char *movie : {"first", "second"}) {
        const QString path =
            PrivateTempFiles::pathFor(QStringLiteral("kestrikbar-rec-") + QLatin1String(movie) + QStringLiteral(".mov"));
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(movie);
        file.close();
        const std::atomic<bool> stop{false};
        const SavedRecording::Outcome outcome = SavedRecording::save(path, when, stop);
        EXPECT_FALSE(outcome.failure) << outcome.failure.value_or("").toStdString();
        saved.push_back(outcome.path);
    }
    const QString name = videos + QStringLiteral("/Screen Recording 2026-03-04 at 15.02.09");
    EXPECT_EQ(saved, (std::vector<QString>{name + QStringLiteral(".mov"), name + QStringLiteral(" (2).mov")}));
    EXPECT_EQ(contents(saved.at(0)), QStringLiteral("first"));
    EXPECT_EQ(contents(saved.at(1)), QStringLiteral("second"));
    EXPECT_TRUE(privateFiles().isEmpty());
}

// A videos folder that takes no file sends the movie home; when home takes none either (a full
// or read-only disk), the movie is renamed where it lies, out of the next start's tidying,
// and the outcome says why and where it is. Never a silent loss.
TEST_F(QuitWithAMovieTest, AMovieTheUsersFoldersCannotTakeIsKeptAndSaysWhere)
{
    backend->movie->contents = "the movie";
    ASSERT_TRUE(QDir().mkpath(videos));
    {
        const BlockedFolder blockedVideos(videos);
        ASSERT_TRUE(blockedVideos.blocked());
        begin();
        startRecording();
        deliverFrame();
        const ScreenRecordingCoordinator::QuitOutcome outcome = runTask(coordinator->keepForQuit(limit));
        EXPECT_EQ(outcome.failure, std::nullopt);
        EXPECT_TRUE(isDatedMovieIn(outcome.savedAs, home)) << outcome.savedAs.value_or("").toStdString();
        EXPECT_EQ(contents(outcome.savedAs.value_or(QString())), QStringLiteral("the movie"));
    }

    backend = std::make_shared<FakeRecordingBackend>();
    backend->movie->contents = "the next movie";
    coordinator = make();
    const BlockedFolder blockedHome(home);
    ASSERT_TRUE(blockedHome.blocked());
    begin();
    startRecording();
    deliverFrame();
    const ScreenRecordingCoordinator::QuitOutcome outcome = runTask(coordinator->keepForQuit(limit));
    ASSERT_TRUE(isDatedMovieIn(outcome.savedAs, PrivateTempFiles::directory()))
        << outcome.savedAs.value_or("").toStdString();
    EXPECT_EQ(outcome.failure, QStringLiteral("Couldn't save the recording in %1 (Not a directory). It is kept at %2.")
                                   .arg(videos, *outcome.savedAs));
    // The next start's tidying leaves it.
    PrivateTempFiles::removeLeftovers();
    EXPECT_EQ(contents(*outcome.savedAs), QStringLiteral("the next movie"));
}

// A finish that never ends (an encoder stuck on a frame) holds the quit no longer than the
// limit: the outcome says the recording couldn't be finished.
TEST_F(QuitWithAMovieTest, AFinishThatHangsIsGivenUpAtTheLimit)
{
    begin();
    startRecording();
    deliverFrame();
    clock->advanceSeconds(1);
    backend->movie->holdVideo(true);
    // The finish waits behind this frame, taken before the stop, on the writer's queue.
    backend->frames->deliver(frameAt(33));

    auto keeping = coordinator->keepForQuit(limit);
    clock->advance(limit - 1ms);
    EXPECT_TRUE(coordinator->isFinishingRecording());
    clock->advance(1ms);
    const ScreenRecordingCoordinator::QuitOutcome outcome = runTask(std::move(keeping));
    EXPECT_EQ(outcome.failure, ScreenRecordingCoordinator::notFinishedBeforeQuitText());
    EXPECT_EQ(outcome.savedAs, std::nullopt);

    // The encoder comes back after all: still no review for a quitting app.
    backend->movie->holdVideo(false);
    ASSERT_TRUE(spinUntil([&] { return !coordinator->isFinishingRecording(); }));
    spinUntil([] { return false; }, 50ms);
    EXPECT_FALSE(windows.review);
}

// Before a movie exists (the chooser, the countdown), a quit holds nothing; a failed finish
// is told as it is.
TEST_F(QuitWithAMovieTest, WithoutAMovieNothingIsHeldAndAFailedFinishIsTold)
{
    EXPECT_FALSE(coordinator->hasMovieAtStake());
    begin();
    EXPECT_FALSE(coordinator->hasMovieAtStake()) << "chooser";
    windows.chooser->chosen(region());
    EXPECT_FALSE(coordinator->hasMovieAtStake()) << "countdown";
    EXPECT_EQ(runTask(coordinator->keepForQuit(limit)), ScreenRecordingCoordinator::QuitOutcome{});
    // The countdown's end after the quit's start records nothing.
    std::exchange(windows.countdownDone, {})();
    spinUntil([] { return false; }, 50ms);
    EXPECT_FALSE(coordinator->hasEngine());

    // A recording whose movie fails as it is finished.
    backend = std::make_shared<FakeRecordingBackend>();
    backend->movie->finishFails = true;
    backend->movie->finishError = QStringLiteral("Input/output error");
    coordinator = make();
    begin();
    startRecording();
    deliverFrame();
    const ScreenRecordingCoordinator::QuitOutcome failed = runTask(coordinator->keepForQuit(limit));
    EXPECT_EQ(failed.failure, QStringLiteral("Recording failed: Input/output error"));
    EXPECT_EQ(failed.savedAs, std::nullopt);
}
