#pragma once

// The recording's driver over fake windows and a fake recording backend: a coordinator made
// per test, the recording's outcomes, and the steps of a recording as a user takes them.

#include "features/capture/attachments/screenrecording/ScreenRecordingCoordinator.h"
#include "RecordingFakes.h"
#include "support/PrivateTempFiles.h"
#include "testsupport/ManualClock.h"
#include "testsupport/RunTask.h"
#include "testsupport/TestEnvironment.h"

#include <QDir>

#include <gtest/gtest.h>

namespace kestrik::test {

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

} // namespace kestrik::test
