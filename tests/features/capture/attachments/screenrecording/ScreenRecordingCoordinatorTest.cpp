/*
 * Plays whole recording flows against the coordinator, with fake windows, a fake backend and a
 * clock moved by hand, and checks what the user is shown and what the caller is told. A flow goes
 * from begin through the chooser, the countdown and the engine to a review, and the test acts as
 * the user by calling the callbacks the fake windows hold. The completion fills results, while a
 * discarded review is reported in discards. Work that finishes later is awaited with spinUntil. A
 * new backend is often put in before another begin, so that faults arranged for one recording
 * don't reach the next.
 */
#include "features/capture/attachments/AttachmentSizeLimits.h"
#include "ScreenRecordingCoordinatorFixture.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

using namespace kestrik;
using namespace kestrik::test;
using namespace std::chrono_literals;

// Follows one recording through its whole life and checks the windows and the coordinator's state
// at each stage. The stages build on one another: a fake window holds the callback for the next
// step, so a step that fails leaves nothing to call later.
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
    // Choosing content starts the countdown at once and asks for it a single time, with 5 as its
    // length.
    EXPECT_EQ(windows.countdowns, std::vector<int>{5});
    EXPECT_FALSE(coordinator->hasEngine());  // nothing starts before the countdown ends

    // The stored callback is taken out before it is called, so the same countdown can't be
    // finished twice and the slot is free if the call itself sets a new one.
    std::exchange(windows.countdownDone, {})();
    ASSERT_TRUE(spinUntil([&] { return coordinator->isRecording(); }));
    EXPECT_TRUE(windows.controlsShown);
    EXPECT_EQ(backend->content, region());
    deliverFrame();
    // The clock moves by exactly 2 s, so the elapsed time here and the review's duration further
    // down must both be 2.0.
    clock->advanceSeconds(2);
    EXPECT_DOUBLE_EQ(coordinator->elapsedSeconds(), 2.0);
    EXPECT_GT(coordinator->estimatedFileBytes(), 0);

    coordinator->stopRecording();
    ASSERT_TRUE(spinUntil([&] { return windows.review.has_value(); }));
    EXPECT_FALSE(windows.controlsShown);
    // The engine has been let go by the time the review is up. The coordinator then counts as
    // neither active nor recording, although a review is still waiting for an answer.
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

    // Attaching answers at once: the result is there without another wait, and the review and its
    // pending preview are gone.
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
    // Attaching reports through the completion alone; the discard callback belongs to a review
    // that is thrown away.
    EXPECT_TRUE(discards.empty());
}

// A chooser may answer more than once, for instance with a choice that comes after a cancel. The
// first answer settles the request, so the three that follow add no result and start no countdown.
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

    // The same coordinator is used again, which also shows that a cancelled chooser leaves it
    // ready for a new begin.
    results.clear();
    begin();
    windows.chooser->failed(QStringLiteral("The display went away."));
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(failureText(results[0]), QStringLiteral("Recording failed: The display went away."));
}

// Tries a second begin in three states: chooser up, recording, and review waiting. The newcomer is
// told cancelled through its own completion, while the configuration, mode and callbacks of the
// first recording stay as they were.
TEST_F(ScreenRecordingCoordinatorTest, ABeginWhileBusyIsTurnedAwayAndLeavesTheRecordingAlone)
{
    // The completion writes to a local vector by reference, so the refusal has to arrive before
    // begin returns; the size check holds that. The other configuration turns the cursor off to
    // tell the two apart.
    const auto secondBegin = [this] {
        std::vector<ScreenRecordingCoordinating::Result> second;
        RecordingConfiguration other = withoutMicrophone();
        other.showCursor = false;
        coordinator->begin(other, ScreenRecordingStartMode::replaceDraft(std::nullopt),
                           [&](const ScreenRecordingCoordinating::Result &result) { second.push_back(result); }, {});
        EXPECT_EQ(coordinator->configuration(), withoutMicrophone());
        EXPECT_EQ(coordinator->startMode(), ScreenRecordingStartMode::appendToDraft());
        EXPECT_EQ(second.size(), 1u);
        // An empty vector gives false instead of being indexed, so a missing refusal shows up as a
        // failed expectation and not as an access past the end.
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
    // With a review waiting, the refused begin also raises that review, so the user sees what is
    // still open.
    EXPECT_EQ(windows.reviewsRaised, 1);
    EXPECT_TRUE(windows.review);

    // The first recording still reports to its own callbacks.
    windows.reviewActions->attach();
    ASSERT_EQ(results.size(), 1u);
    EXPECT_TRUE(std::holds_alternative<StagedAttachment>(results[0]));
}

// Three stop requests meet one recording: the maximum duration at 3 s and two explicit calls. They
// must lead to one movie and one review, with no error for the requests that came too late.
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
    // The condition never holds, so this just lets 100 ms pass. A second finish that came late
    // would leave its error in results before the next check.
    spinUntil([] { return false; }, 100ms);
    EXPECT_TRUE(results.empty());
    EXPECT_EQ(backend->sinksMade, 1);
    EXPECT_FALSE(coordinator->isFinishingRecording());
    coordinator->stopRecording();  // no engine any more
    EXPECT_FALSE(coordinator->isFinishingRecording());
}

// Covers two moments at which the movie's size matters: after the stop, and again when it is
// attached. Both refusals use the fileTooLarge kind, even though one movie is empty and the other
// is missing.
TEST_F(ScreenRecordingCoordinatorTest, AMovieRefusedBySizeIsDeletedWithoutAReview)
{
    // An empty movie after stopping.
    backend->movie->contents.clear();
    begin();
    recordAndStop();
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(std::get<ScreenRecordingError>(results[0]).kind(), ScreenRecordingError::Kind::fileTooLarge);
    EXPECT_FALSE(windows.review);
    // A movie refused before its review has no window from which it could be discarded, so it must
    // already be gone from the private directory.
    EXPECT_TRUE(privateFiles().isEmpty());

    // A movie that went missing by the time it is attached.
    backend = std::make_shared<FakeRecordingBackend>();
    // The coordinator is not made anew here, so the refusal above must have left it free for
    // another recording.
    results.clear();
    begin();
    recordAndStop();
    ASSERT_TRUE(windows.review);
    // The file is removed behind the coordinator's back while the review is open, so that
    // attaching finds no size to read.
    ASSERT_TRUE(QFile::remove(windows.review->url.toLocalFile()));
    windows.reviewActions->attach();
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(std::get<ScreenRecordingError>(results[0]), ScreenRecordingError::fileTooLarge(QStringLiteral("Could not read file size.")));
    EXPECT_EQ(previewsReady, 1);  // the popover comes back all the same
    EXPECT_FALSE(windows.review);
}

// Being over the limit bars attaching but not keeping. The review still opens, with attachRefusal
// set, and the movie stays on disk until it is discarded.
TEST_F(ScreenRecordingCoordinatorTest, AMovieOverTheAttachmentLimitIsKeptForSavingWithoutTheAttach)
{
    // One byte over the limit puts the movie right at the boundary, where a comparison that is off
    // by one would show.
    backend->movie->fileSize = AttachmentSizeLimits::hardLimit + 1;
    begin();
    recordAndStop();
    ASSERT_TRUE(windows.review);
    EXPECT_TRUE(results.empty());
    // The expected text comes from AttachmentSizeLimits itself. std::get throws if the size is
    // accepted there, so the test can't end up comparing against a message that doesn't exist.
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
    // A discard is reported to the discard callback as cancelled, and the completion hears nothing
    // of it.
    EXPECT_EQ(discards, std::vector<std::optional<ScreenRecordingError>>{ScreenRecordingError::cancelled()});
    EXPECT_TRUE(results.empty());
}

// Two parts work together here: the engine reports the limit on a tick, and the coordinator
// answers by stopping the recording. The test itself calls no stop.
TEST_F(ScreenRecordingCoordinatorTest, ARecordingStopsByItselfNearTheAttachmentLimitAndSaysWhy)
{
    begin();
    startRecording();
    deliverFrame();
    // The margin leaves room for what the movie may still grow by while it is finished, so the
    // stop is due at hardLimit minus the margin. Another frame and one tick follow, because the
    // limit is noticed on a tick.
    backend->movie->bytesWritten = AttachmentSizeLimits::hardLimit - ScreenRecordingEngine::sizeLimitMargin;
    deliverFrame();
    clock->advance(ScreenRecordingEngine::elapsedTickInterval);
    ASSERT_TRUE(spinUntil([&] { return windows.review.has_value(); }));
    EXPECT_FALSE(windows.controlsShown);
    EXPECT_FALSE(windows.review->attachRefusal);  // the whole movie, within the limit
    EXPECT_EQ(windows.review->sizeWarning, ScreenRecordingCoordinator::sizeLimitReachedText());
    // Written out in full to pin the figure and its formatting; the comparison with the function
    // alone would pass whatever text it returned.
    EXPECT_EQ(ScreenRecordingCoordinator::sizeLimitReachedText(),
              QStringLiteral("Recording stopped at Kestrik's 998.6 MB attachment limit."));
    EXPECT_TRUE(results.empty());
}

// A plain write error leaves no movie to review. The completion gets the error, the partial file
// is deleted and the engine is let go, all without a stop.
TEST_F(ScreenRecordingCoordinatorTest, AMovieThatCannotBeWrittenEndsTheRecordingAtOnce)
{
    begin();
    startRecording();
    deliverFrame();
    backend->movie->failWhileWriting = true;
    // The frame is handed over without a wait for it to be written, because this write is going to
    // fail.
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

// Unlike the write error above, a full disk keeps what was written so far and opens the review
// with the reason as its warning. The size rules still apply on top, so the two cases differ in
// whether the movie may be attached.
TEST_F(ScreenRecordingCoordinatorTest, AFullDiskEndsTheRecordingAtOnceAndReviewsWhatWasRecorded)
{
    const QString reason =
        QStringLiteral("The recording stopped because the disk has no more room for it (No space left on device).");
    const struct
    {
        const char *name;
        // No value leaves the fake movie at its own size; hardLimit + 1 makes it too large to
        // attach.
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
        // The wait above also ends on a result, so a recording that wrongly fails is reported here
        // at once and not after a timeout.
        EXPECT_TRUE(results.empty()) << c.name;
        ASSERT_TRUE(windows.review) << c.name;
        EXPECT_EQ(windows.review->sizeWarning, reason) << c.name;
        EXPECT_EQ(coordinator->sizeWarning(), reason) << c.name;
        EXPECT_EQ(windows.review->attachRefusal.has_value(), !c.attachable) << c.name;
        EXPECT_FALSE(windows.controlsShown) << c.name;
        EXPECT_FALSE(coordinator->isRecording()) << c.name;
        EXPECT_FALSE(coordinator->hasEngine()) << c.name;
        // The first frame was written before the disk filled up and the one at 33 ms was not, so
        // the movie holds one frame.
        EXPECT_EQ(backend->movie->frameCount(), 1u) << c.name;
        const QString movie = windows.review->url.toLocalFile();
        EXPECT_TRUE(QFileInfo::exists(movie)) << c.name;
        if (c.attachable) {
            windows.reviewActions->attach();
            ASSERT_EQ(results.size(), 1u) << c.name;
            // failureText gives (staged) for a result that holds an attachment, so this line
            // checks for success.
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
    // The fault is set before any frame is delivered, which is what separates this part from the
    // cases above.
    backend->movie->diskFull = true;
    backend->frames->deliver(frameAt(0));
    ASSERT_TRUE(spinUntil([&] { return !results.empty(); }));
    EXPECT_EQ(failureText(results[0]), QStringLiteral("Recording failed: No space left on device"));
    EXPECT_FALSE(windows.review);
    EXPECT_FALSE(coordinator->hasEngine());
    // The first case has staged an attachment, so this looks for the recorder's file name prefix
    // instead of asking for an empty directory.
    EXPECT_TRUE(privateFiles().filter(QStringLiteral("kestrikbar-rec-")).isEmpty());
}

// begin tries the microphone first, so the user isn't led through the chooser and the countdown to
// a recording that can't start. The error is there as soon as begin returns.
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
    // The count runs over the whole test: 0 after the refused begin, 1 here and 2 after the last
    // one.
    EXPECT_EQ(windows.choosersPresented, 1);
    windows.chooser->cancelled();
    begin(withoutMicrophone());
    EXPECT_EQ(windows.choosersPresented, 2);
}

// Sound that could not be saved doesn't fail the recording. The picture is kept and reviewed, and
// the note travels in sizeWarning, which carries other warnings besides those about size.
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
    // The same coordinator records again, so a warning or a figure left over from the first
    // recording would still be readable below.
    begin();
    startRecording();
    EXPECT_FALSE(coordinator->sizeWarning());
    EXPECT_EQ(coordinator->elapsedSeconds(), 0);
    EXPECT_EQ(coordinator->estimatedFileBytes(), 0);
}

// Covers starts that fail after content was chosen, and a stop with nothing recorded. The
// completion gets the error text, and neither the controls nor a private file may be left behind.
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
        // The fault is arranged with the chooser already up. Set any earlier, the microphone error
        // would be caught by the check in begin and the start after the countdown would not be
        // tested.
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

// Both ways delete the movie but end differently: a discard closes the request through the discard
// callback, while a re-record opens the chooser again for the same request.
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
    // One chooser for the first recording, one for the second and one for the re-record make 3.
    EXPECT_EQ(windows.choosersPresented, 3);
    EXPECT_EQ(coordinator->startMode(), ScreenRecordingStartMode::replaceDraft(std::nullopt));
    windows.chooser->cancelled();
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(std::get<ScreenRecordingError>(results[0]), ScreenRecordingError::cancelled());
    EXPECT_TRUE(discards.empty());
}

// Goes through a facecam that is switched off while recording, one that starts hidden and is
// switched on, and a machine without a camera, where the recording must still start.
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
    // The toggle changes the configuration at once, while the engine drops its facecam a little
    // later, hence the wait that follows.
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
    // The local configuration still has includeFacecam set and just the visibility is turned off.
    // The number of facecams therefore stays at 1 until the toggle makes the second.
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
    // The assignment above resets the fake windows in place, so a pointer to them stays valid. The
    // missing camera is set before make builds the next coordinator.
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

// Pausing stops the frame source and resuming starts it again, so one round leaves one stop and
// two starts, the first of them from the beginning of the recording.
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

// The watchdog checks twice, and the clock moves 2.5 s for each check. With no sound it reports a
// missing signal; sound that was delivered late but not written changes the text at the second
// check, and written sound clears it. Sound delivered before the first check gives no warning at
// either.
TEST_F(ScreenRecordingCoordinatorTest, TheMicrophoneWatchdogWarnsOnlyWhenSoundIsMissing)
{
    // Calls the engine's callbacks directly in place of real sound; a word other than delivered
    // counts as written. The engine is looked up on each call because every case ends with a new
    // coordinator.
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
        // Calling an empty std::function throws, so cases without this step have to skip it.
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
    // Ten seconds reach past both checks, at 2.5 s and 5 s, so a watchdog still running would have
    // had its chance to warn.
    clock->advance(10s);
    EXPECT_FALSE(coordinator->micInputWarning());
}

// Leaves the coordinator's sleeper at its default, so the watchdog waits on the system's time. The
// engine keeps the manual clock, which is not moved here, so its ticks and limits stay out of the
// way.
TEST_F(ScreenRecordingCoordinatorTest, TheWatchdogWaitsInRealTime)
{
    ScreenRecordingCoordinator::Dependencies dependencies;
    dependencies.windows = &windows;
    dependencies.makeEngine = [this](const RecordingConfiguration &configuration) {
        ScreenRecordingEngine::Dependencies engineDependencies;
        // The inner lambda holds its own shared pointer, so the engine stays with this backend
        // even if the fixture's one is replaced.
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
    // started is taken before the recording begins, so the measured span can only be longer than
    // the wait itself. 2400 ms lies just under the 2.5 s used above, and the 30 s are an upper
    // limit for slow machines.
    EXPECT_GE(std::chrono::steady_clock::now() - started, 2400ms);
    EXPECT_EQ(coordinator->micInputWarning(), ScreenRecordingCoordinator::noMicrophoneSignalText());
}

// Content that goes away arrives as a sample with the status stopped. The recording then ends as
// it does after a stop: what was captured goes to the review, with a reason that depends on
// whether a window or a screen was chosen.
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
        // The end sample is a signal and not a picture, so it must not be written and the count
        // stays at 1.
        EXPECT_EQ(backend->movie->frameCount(), 1u) << c.name;
        EXPECT_TRUE(QFile::exists(windows.review->url.toLocalFile())) << c.name;
        windows.reviewActions->discard();
    }
}
