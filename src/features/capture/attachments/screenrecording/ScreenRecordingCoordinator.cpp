/*
 * Takes one recording at a time from the request to its end: an optional microphone check, the
 * chooser, the countdown, the engine's run, the finish and the review. Failures on the way go to
 * the stored completion; a good movie waits as the pending preview until it is attached, recorded
 * again or discarded. The waiting steps are coroutines that hold the engine by shared pointer and
 * the coordinator by QPointer, because either may have been let go of when they resume. isBusy()
 * covers these phases and keeps a second recording out.
 */
#include "features/capture/attachments/screenrecording/ScreenRecordingCoordinator.h"

#include "features/capture/attachments/AttachmentSizeLimits.h"
#include "features/capture/attachments/AttachmentStaging.h"
#include "features/capture/attachments/screenrecording/FacecamBackendLoader.h"
#include "features/capture/attachments/screenrecording/ScreenRecordingError.h"
#include "support/AppError.h"
#include "support/ErrorText.h"

#include <QFile>
#include <QPointer>
#include <QTimer>

namespace kestrik {

namespace {

// The text of a failure as the user reads it.
QString describe(const std::exception_ptr &error)
{
    try {
        std::rethrow_exception(error);
    } catch (const ScreenRecordingError &recording) {
        return recording.errorDescription().value_or(QString());
    } catch (...) {
        return errorText(error);
    }
}

// Why the facecam could not be had: a failure of the camera is told by its detail alone
// ("No camera found."), not as a failed recording, since the recording goes on.
QString facecamFailureText(const std::exception_ptr &error)
{
    try {
        std::rethrow_exception(error);
    } catch (const ScreenRecordingError &recording) {
        if (recording.kind() == ScreenRecordingError::Kind::writerFailed) {
            return recording.payload();
        }
    } catch (...) {
    }
    return describe(error);
}

// The recording's own failures pass unchanged; any other becomes writerFailed with its text.
ScreenRecordingError asRecordingError(const std::exception_ptr &error)
{
    try {
        std::rethrow_exception(error);
    } catch (const ScreenRecordingError &recording) {
        return recording;
    } catch (...) {
        return ScreenRecordingError::writerFailed(errorText(error));
    }
}

void removeMovie(const QUrl &url)
{
    // A movie that cannot be removed is left; nothing more can be done about it.
    QFile::remove(url.toLocalFile());
}

// The size rule for a finished movie: its size, the warning to show, or the text it is
// refused with.
struct SizeJudgement
{
    // Empty when the file could not be read. At most one of warning and refusal is set.
    std::optional<std::int64_t> size;
    std::optional<QString> warning;
    std::optional<QString> refusal;

    // Refused for its size alone: a whole movie that can still be saved.
    [[nodiscard]] bool isOverLimit() const { return refusal && size && *size > AttachmentSizeLimits::hardLimit; }
};

// An unreadable file is refused without a size, which keeps isOverLimit() false: finishRecording()
// then treats it as nothing to keep, unlike a movie that is merely too big.
SizeJudgement judgeSize(const QUrl &movie)
{
    const std::optional<std::int64_t> size = AttachmentSizeLimits::fileSize(movie);
    if (!size) {
        return {size, std::nullopt, QStringLiteral("Could not read file size.")};
    }
    const AttachmentSizeLimits::ValidationResult result = AttachmentSizeLimits::validate(*size);
    if (const auto *rejected = std::get_if<AttachmentSizeLimits::Rejected>(&result)) {
        return {size, std::nullopt, rejected->message};
    }
    if (const auto *warning = std::get_if<AttachmentSizeLimits::Warning>(&result)) {
        return {size, warning->message, std::nullopt};
    }
    return {size, std::nullopt, std::nullopt};
}

// The warnings that apply, one paragraph each.
std::optional<QString> joinedWarnings(std::initializer_list<std::optional<QString>> warnings)
{
    QStringList paragraphs;
    for (const auto &warning : warnings) {
        if (warning) {
            paragraphs << *warning;
        }
    }
    if (paragraphs.isEmpty()) {
        return std::nullopt;
    }
    return paragraphs.join(QStringLiteral("\n\n"));
}

} // namespace

ScreenRecordingCoordinator::ScreenRecordingCoordinator(Dependencies dependencies, QObject *parent)
    : QObject(parent)
    , m_dependencies(std::move(dependencies))
{
    // The windows have no default and must be given; the engine factory and the sleeper are filled
    // in below when they are missing.
    Q_ASSERT(m_dependencies.windows);
    if (!m_dependencies.makeEngine) {
        m_dependencies.makeEngine = [](const RecordingConfiguration &configuration) {
            ScreenRecordingEngine::Dependencies engineDependencies;
            engineDependencies.makeCompositor = FacecamBackendLoader::compositorFactory();
            return std::make_shared<ScreenRecordingEngine>(configuration, std::move(engineDependencies));
        };
    }
    if (!m_dependencies.sleeper) {
        m_dependencies.sleeper = Sleeper::system();
    }
}

ScreenRecordingCoordinator::~ScreenRecordingCoordinator()
{
    // A coroutine still waiting may keep the engine alive beyond this object, so the watchdog is
    // cancelled and the callbacks are taken back first.
    cancelMicWatchdog();
    if (m_engine) {
        m_engine->setCallbacks({});
    }
}

QString ScreenRecordingCoordinator::noMicrophoneSignalText()
{
    return QStringLiteral("No microphone signal from system. Check your sound settings.");
}

QString ScreenRecordingCoordinator::microphoneNotWrittenText()
{
    return QStringLiteral("Microphone audio could not be written to the recording file.");
}

QString ScreenRecordingCoordinator::microphoneNotSavedText()
{
    return QStringLiteral("Microphone was enabled but no audio was saved.");
}

QString ScreenRecordingCoordinator::sizeLimitReachedText()
{
    return QStringLiteral("Recording stopped at Kestrik's ") + AttachmentSizeLimits::formattedSize(AttachmentSizeLimits::hardLimit)
           + QStringLiteral(" attachment limit.");
}

QString ScreenRecordingCoordinator::diskFullText(const QString &reason)
{
    return QStringLiteral("The recording stopped because the disk has no more room for it (") + reason
           + QStringLiteral(").");
}

// The phases overlap so that no gap opens between them: m_isActive takes over from the chooser for
// the countdown, and the pending preview is set before finishing ends. While quitting, new
// recordings are refused too.
bool ScreenRecordingCoordinator::isBusy() const
{
    return m_isActive || m_engine || m_isFinishingRecording || m_checkingMicrophone || m_awaitingChooserSelection
           || m_pendingPreview || m_quitting;
}

// --- Begin and the chooser ---------------------------------------------------------------

void ScreenRecordingCoordinator::begin(const RecordingConfiguration &configuration,
                                       const ScreenRecordingStartMode &mode, Completion completion,
                                       PreviewCancelledCompletion previewCancelledCompletion)
{
    if (isBusy()) {
        // One recording at a time: the one under way keeps its options and callbacks.
        if (m_pendingPreview) {
            m_dependencies.windows->raiseReview();
        }
        // Only the new caller's completion is answered here; the stored one still belongs to the
        // recording under way.
        if (completion) {
            completion(ScreenRecordingError::cancelled());
        }
        return;
    }
    publish(m_configuration, configuration);
    publish(m_startMode, mode);
    m_completion = std::move(completion);
    m_previewCancelledCompletion = std::move(previewCancelledCompletion);
    presentChooserOnceMicrophoneChecked();
}

QCoro::Task<void> ScreenRecordingCoordinator::presentChooserOnceMicrophoneChecked()
{
    if (!m_configuration.captureMicrophone) {
        presentChooser();
        co_return;
    }
    // A microphone that cannot be had is told now, not after the chooser and the countdown.
    const QPointer<ScreenRecordingCoordinator> self(this);
    // Nothing else marks the coordinator as busy during this wait, so without the flag a second
    // begin() would get through.
    m_checkingMicrophone = true;
    // An engine made for the check alone. It never becomes m_engine, and the recording gets one of
    // its own in startRecording().
    const std::shared_ptr<ScreenRecordingEngine> probe = m_dependencies.makeEngine(m_configuration);
    std::exception_ptr failure;
    try {
        co_await probe->checkMicrophone();
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self) {
        co_return;
    }
    // Cleared before complete(), so that the completion may begin another recording at once.
    m_checkingMicrophone = false;
    if (failure) {
        complete(asRecordingError(failure));
        co_return;
    }
    presentChooser();
}

void ScreenRecordingCoordinator::presentChooser()
{
    // Two flags, because the answer and the window end at different times:
    // m_awaitingChooserSelection drops with the first answer, while m_chooserPresented stays set
    // until releaseChooser(), which after a choice comes only when the recording ends or fails to
    // start.
    m_awaitingChooserSelection = true;
    m_chooserPresented = true;
    const QPointer<ScreenRecordingCoordinator> self(this);
    RecordingWindows::ChooserAnswers answers;
    answers.chosen = [self](const CaptureContent &content) {
        if (self) {
            self->contentChosen(content);
        }
    };
    answers.cancelled = [self] {
        if (self) {
            self->chooserCancelled();
        }
    };
    answers.failed = [self](const QString &text) {
        if (self) {
            self->chooserFailed(text);
        }
    };
    m_dependencies.windows->presentChooser(std::move(answers));
}

void ScreenRecordingCoordinator::releaseChooser()
{
    if (!m_chooserPresented) {
        return;
    }
    // Cleared first, so a call that comes back in from the window finds nothing left to release.
    m_chooserPresented = false;
    m_dependencies.windows->releaseChooser();
}

void ScreenRecordingCoordinator::contentChosen(const CaptureContent &content)
{
    // Only the first answer to a presented chooser counts.
    if (!m_awaitingChooserSelection) {
        return;
    }
    m_awaitingChooserSelection = false;
    startCountdownThenRecord(content);
}

void ScreenRecordingCoordinator::chooserCancelled()
{
    if (!m_awaitingChooserSelection) {
        return;
    }
    m_awaitingChooserSelection = false;
    releaseChooser();
    // With a finished movie still in review the completion must be kept, since attachPreview()
    // hands the result to it.
    if (!m_pendingPreview) {
        complete(ScreenRecordingError::cancelled());
    }
}

void ScreenRecordingCoordinator::chooserFailed(const QString &text)
{
    if (!m_awaitingChooserSelection) {
        return;
    }
    m_awaitingChooserSelection = false;
    releaseChooser();
    complete(ScreenRecordingError::writerFailed(text));
}

// --- Countdown and start -------------------------------------------------------------------

void ScreenRecordingCoordinator::startCountdownThenRecord(const CaptureContent &content)
{
    m_pendingContent = content;
    // The chooser has been answered and there is no engine yet, so this flag alone keeps isBusy()
    // true through the countdown.
    publish(m_isActive, true);
    const QPointer<ScreenRecordingCoordinator> self(this);
    // The countdown cannot be cancelled: once content is chosen, the recording starts.
    m_dependencies.windows->showCountdown(countdownSeconds, [self] {
        if (!self || !self->m_pendingContent || self->m_quitting) {
            return;
        }
        // Copied out and then reset, so a second call of the countdown's completion finds no
        // content and starts nothing.
        const CaptureContent chosen = *self->m_pendingContent;
        self->m_pendingContent.reset();
        self->startRecording(chosen);
    });
}

// The content is taken by value: the caller's copy is gone once its lambda returns, while this
// coroutine may still be waiting.
QCoro::Task<void> ScreenRecordingCoordinator::startRecording(CaptureContent content)
{
    const QPointer<ScreenRecordingCoordinator> self(this);
    resetMicMonitoring();
    // Each recording starts from clean figures and no warning of an earlier one.
    m_stopReason.reset();
    publish(m_sizeWarning, std::optional<QString>());
    publish(m_elapsedSeconds, 0.0);
    publish(m_estimatedFileBytes, std::int64_t(0));

    const std::shared_ptr<ScreenRecordingEngine> engine = m_dependencies.makeEngine(m_configuration);
    // Set before the first wait, so the coordinator counts as busy. The local pointer keeps the
    // engine alive even if m_engine is reset meanwhile, and tells later whether it is still the
    // current one.
    m_engine = engine;
    installEngineCallbacks(*engine);
    Q_EMIT stateChanged();

    // The camera is opened before the capture starts. Its failure does not end the recording.
    if (m_configuration.includeFacecam && m_configuration.facecamStyle.isVisible) {
        std::exception_ptr failure;
        try {
            co_await engine->setFacecamEnabled(true);
        } catch (...) {
            failure = std::current_exception();
        }
        if (!self) {
            co_return;
        }
        if (failure) {
            publish(m_sizeWarning, std::optional<QString>(QStringLiteral("Facecam unavailable: ") + facecamFailureText(failure)));
            // Both facecam settings are switched off together and the engine is told, so that the
            // bar, the engine and a later re-record agree that there is no facecam.
            RecordingConfiguration configuration = m_configuration;
            configuration.includeFacecam = false;
            configuration.facecamStyle.isVisible = false;
            publish(m_configuration, configuration);
            engine->updateConfiguration(configuration);
        } else if (const auto &compositor = engine->facecamCompositor()) {
            m_dependencies.windows->showFacecamPreview(compositor->captureSession(), m_configuration.facecamStyle);
        }
    }

    std::exception_ptr failure;
    try {
        co_await engine->start(content);
    } catch (...) {
        // Stored and handled after the try, because co_await is not allowed inside a catch handler
        // and the clean-up below has to wait for engine->cancel().
        failure = std::current_exception();
    }
    if (!failure) {
        if (!self) {
            co_return;
        }
        // Must come before the watchdog and the microphone marks count, as they do nothing while
        // m_isRecording is false.
        publish(m_isRecording, true);
        publish(m_isPaused, false);
        showControlsPanel();
        // Has to follow showControlsPanel(), which goes through dismissControls() and would cancel
        // a watchdog started earlier.
        startMicWatchdogIfNeeded();
        co_return;
    }

    if (self) {
        // The preview shows the engine's camera session, so it is closed before the engine is
        // cancelled.
        m_dependencies.windows->dismissFacecamPreview();
    }
    co_await engine->cancel();
    if (!self) {
        co_return;
    }
    // Engine and active flag are cleared before complete(), so that isBusy() no longer holds on
    // their account when the completion runs.
    if (m_engine == engine) {
        m_engine.reset();
    }
    publish(m_isActive, false);
    complete(asRecordingError(failure));
    releaseChooser();
    Q_EMIT stateChanged();
}

void ScreenRecordingCoordinator::installEngineCallbacks(ScreenRecordingEngine &engine)
{
    // The callbacks hold the coordinator weakly, since the engine can outlive it.
    const QPointer<ScreenRecordingCoordinator> self(this);
    ScreenRecordingEngine::Callbacks callbacks;
    callbacks.onElapsedUpdate = [self](double seconds, std::int64_t bytes) {
        if (self) {
            self->publish(self->m_elapsedSeconds, seconds);
            self->publish(self->m_estimatedFileBytes, bytes);
        }
    };
    callbacks.onSizeWarning = [self](const QString &text) {
        if (self) {
            self->publish(self->m_sizeWarning, std::optional<QString>(text));
        }
    };
    callbacks.onMaxDurationReached = [self] {
        if (self) {
            // Ends like a press of Stop, with no reason stored here.
            self->stopRecording();
        }
    };
    callbacks.onMicSamplesReceived = [self] {
        if (self) {
            self->markMicSamplesReceivedFromSystem();
        }
    };
    callbacks.onMicConnected = [self] {
        if (self) {
            self->markMicConnected();
        }
    };
    // What was recorded until then is kept and reviewed as after Stop, with the reason beside it.
    callbacks.onContentGone = [self](const QString &text) {
        if (self) {
            // Kept apart from the bar's text, which other warnings may replace: finishRecording()
            // puts this reason first in the review's warning.
            self->m_stopReason = text;
            self->stopFor(text);
        }
    };
    callbacks.onSizeLimitReached = [self] {
        if (self) {
            self->m_stopReason = sizeLimitReachedText();
            self->stopFor(*self->m_stopReason);
        }
    };
    callbacks.onWriteFailed = [self](const QString &text) {
        // The finish fails with the same text and reaches the completion.
        if (self) {
            // No stop reason is stored, because a failed movie never reaches the review.
            self->stopFor(ScreenRecordingError::writerFailed(text).errorDescription().value_or(text));
        }
    };
    // What was written until the disk filled up is finished and reviewed, with the reason;
    // should the finish fail after all, the completion says so instead.
    callbacks.onDiskFull = [self](const QString &reason) {
        if (self) {
            self->m_stopReason = diskFullText(reason);
            self->stopFor(*self->m_stopReason);
        }
    };
    engine.setCallbacks(std::move(callbacks));
}

void ScreenRecordingCoordinator::stopFor(const QString &reason)
{
    // The bar says why while the movie is finished.
    publish(m_sizeWarning, std::optional<QString>(reason));
    stopRecording();
}

// --- Stop and finish -----------------------------------------------------------------------

void ScreenRecordingCoordinator::stopRecording()
{
    // Several limits and the user may ask for a stop at nearly the same time; only the first one
    // gets through.
    if (!m_engine || m_isFinishingRecording) {
        return;
    }
    finishRecording(m_engine);
}

// Takes the engine by value, so that it lives through the waits although m_engine is reset on the
// way.
QCoro::Task<void> ScreenRecordingCoordinator::finishRecording(std::shared_ptr<ScreenRecordingEngine> engine)
{
    if (m_isFinishingRecording) {
        co_return;
    }
    const QPointer<ScreenRecordingCoordinator> self(this);
    // Set before the first wait, so that a second stop is turned away while the engine finishes
    // the movie.
    publish(m_isFinishingRecording, true);
    // From here on the engine can no longer ask for another stop or change the figures on the bar.
    engine->setCallbacks({});
    cancelMicWatchdog();

    std::optional<ScreenRecordingEngine::Result> result;
    std::exception_ptr failure;
    try {
        result = co_await engine->stop();
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self) {
        // The coordinator is gone and with it the review, so nobody is left to decide about the
        // movie.
        if (result) {
            removeMovie(result->url);
        }
        co_return;
    }

    // Here the whole recording is lost: the windows close, the engine is cancelled, and the
    // completion gets the failure in place of a review.
    if (failure) {
        m_dependencies.windows->dismissFacecamPreview();
        m_dependencies.windows->dismissReview();
        co_await engine->cancel();
        if (!self) {
            co_return;
        }
        if (m_engine == engine) {
            m_engine.reset();
        }
        dismissControls();
        publish(m_isRecording, false);
        publish(m_isPaused, false);
        publish(m_isActive, false);
        releaseChooser();
        complete(asRecordingError(failure));
        publish(m_isFinishingRecording, false);
        co_return;
    }

    if (m_engine == engine) {
        m_engine.reset();
    }
    dismissControls();
    m_dependencies.windows->dismissFacecamPreview();
    publish(m_isRecording, false);
    publish(m_isPaused, false);
    publish(m_isActive, false);
    releaseChooser();

    const SizeJudgement size = judgeSize(result->url);
    // The estimate gives way to the movie's real size.
    if (size.size) {
        publish(m_estimatedFileBytes, *size.size);
    }
    // A movie over the attachment limit is still the user's: the review keeps it for
    // saving, without the attach. One that is empty or gone holds nothing to keep.
    if (size.refusal && !size.isOverLimit()) {
        removeMovie(result->url);
        complete(ScreenRecordingError::fileTooLarge(*size.refusal));
        publish(m_isFinishingRecording, false);
        co_return;
    }
    // Silence is worth a warning only if the microphone was asked for; the writer reports the
    // sound as saved when it was off.
    const bool microphoneMissing = m_configuration.captureMicrophone && !result->microphoneAudioSaved;
    // The paragraphs run from why the recording stopped, through its size, to the missing sound.
    // Taking the stop reason out with std::exchange keeps it from showing up in the next
    // recording.
    const std::optional<QString> warning = joinedWarnings(
        {std::exchange(m_stopReason, std::nullopt), size.warning,
         microphoneMissing ? std::optional<QString>(microphoneNotSavedText()) : std::nullopt});
    // Without a new warning the text shown during the recording stays, such as the one about the
    // facecam.
    if (warning) {
        publish(m_sizeWarning, warning);
    }
    const PendingRecordingPreview preview{result->url, result->duration, m_startMode, warning, size.refusal};
    // Published before m_isFinishingRecording is cleared, so isBusy() stays true from the finish
    // into the review.
    publish(m_pendingPreview, std::optional<PendingRecordingPreview>(preview));
    // The review opens in a step of its own, once finishing is over.
    QTimer::singleShot(0, this, [self, preview] {
        // Between posting and running, the movie may have been decided on or the app may have
        // begun to quit; a review is opened only for the very preview that still waits.
        if (self && self->m_pendingPreview == preview && !self->m_quitting) {
            self->presentPreviewPanel(preview);
        }
    });
    publish(m_isFinishingRecording, false);
}

// --- Review ----------------------------------------------------------------------------------

void ScreenRecordingCoordinator::presentPreviewPanel(const PendingRecordingPreview &preview)
{
    const QPointer<ScreenRecordingCoordinator> self(this);
    RecordingWindows::ReviewActions actions;
    // Each action works on copies: the window may let go of the action while it runs.
    actions.attach = [self] {
        const QPointer<ScreenRecordingCoordinator> coordinator = self;
        if (!coordinator) {
            return;
        }
        coordinator->attachPreview();
        // Checked again, because the completion called by attachPreview() may have destroyed the
        // coordinator.
        if (coordinator && coordinator->m_onPreviewReady) {
            // Called through a copy, so the callback may clear or replace itself with
            // setOnPreviewReady() while it runs.
            const PreviewReady ready = coordinator->m_onPreviewReady;
            ready();
        }
    };
    actions.reRecord = [self] {
        if (const QPointer<ScreenRecordingCoordinator> coordinator = self) {
            coordinator->reRecordPreview();
        }
    };
    actions.discard = [self] {
        if (const QPointer<ScreenRecordingCoordinator> coordinator = self) {
            coordinator->discardPreview();
        }
    };
    m_dependencies.windows->showReview(preview, std::move(actions));
}

void ScreenRecordingCoordinator::attachPreview()
{
    if (!m_pendingPreview) {
        return;
    }
    const PendingRecordingPreview preview = *m_pendingPreview;
    // Judged again, since the file may have changed or vanished while the review was open.
    const SizeJudgement size = judgeSize(preview.url);
    // Taken out before anything is reported, so the stored completion can be used only once.
    Completion completion = std::exchange(m_completion, {});
    std::optional<Result> result;
    if (size.refusal) {
        removeMovie(preview.url);
        result = ScreenRecordingError::fileTooLarge(*size.refusal);
    } else if (const auto staged = AttachmentStaging::stage(preview.url, preview.duration, true)) {
        result = *staged;
    } else {
        removeMovie(preview.url);
        result = ScreenRecordingError::stagingFailed();
    }
    // The preview is still pending while the completion runs, so a begin() from inside it finds
    // the coordinator busy and is answered as cancelled.
    if (completion) {
        completion(*result);
    }
    publish(m_pendingPreview, std::optional<PendingRecordingPreview>());
    // The movie was decided on by attaching, so the discard callback must not be called any more.
    m_previewCancelledCompletion = {};
    m_dependencies.windows->dismissReview();
}

void ScreenRecordingCoordinator::reRecordPreview()
{
    if (!m_pendingPreview) {
        return;
    }
    // A copy, because the member is cleared below and the mode is still needed after that.
    const PendingRecordingPreview preview = *m_pendingPreview;
    removeMovie(preview.url);
    publish(m_pendingPreview, std::optional<PendingRecordingPreview>());
    m_dependencies.windows->dismissReview();
    // The same options (as the last recording left them) and the same callbacks.
    publish(m_startMode, preview.mode);
    presentChooserOnceMicrophoneChecked();
}

void ScreenRecordingCoordinator::discardPreview()
{
    if (m_pendingPreview) {
        removeMovie(m_pendingPreview->url);
    }
    publish(m_pendingPreview, std::optional<PendingRecordingPreview>());
    m_dependencies.windows->dismissReview();
    // A discard is told to this callback alone; the completion is dropped without a call. Taking
    // the callback out first keeps it from running twice.
    if (const PreviewCancelledCompletion cancelled = std::exchange(m_previewCancelledCompletion, {})) {
        cancelled(ScreenRecordingError::cancelled());
    }
    m_completion = {};
}

void ScreenRecordingCoordinator::complete(const Result &result)
{
    // A failure that arrives while the app quits is also remembered as text, whether or not a
    // completion is left to hear it.
    if (const auto *error = std::get_if<ScreenRecordingError>(&result); error && m_quitting) {
        m_quitFailure = error->errorDescription();
    }
    // Cleared before the call: the callback may begin the next recording.
    if (const Completion completion = std::exchange(m_completion, {})) {
        completion(result);
    }
}

// --- Bar controls ----------------------------------------------------------------------------

void ScreenRecordingCoordinator::showControlsPanel()
{
    dismissControls();
    m_dependencies.windows->showControls(*this);
}

void ScreenRecordingCoordinator::dismissControls()
{
    m_dependencies.windows->dismissControls();
    // The watchdog's warnings belong to the bar, so it ends with it.
    cancelMicWatchdog();
}

void ScreenRecordingCoordinator::pauseOrResume()
{
    if (!m_engine) {
        return;
    }
    runPauseOrResume(m_engine);
}

QCoro::Task<void> ScreenRecordingCoordinator::runPauseOrResume(std::shared_ptr<ScreenRecordingEngine> engine)
{
    const QPointer<ScreenRecordingCoordinator> self(this);
    // The direction is fixed before the wait, so the result is published for what was asked and
    // not for what m_isPaused says afterwards.
    const bool pausing = !m_isPaused;
    std::exception_ptr failure;
    try {
        if (pausing) {
            co_await engine->pause();
        } else {
            co_await engine->resume();
        }
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self) {
        co_return;
    }
    if (failure) {
        // A failed attempt leaves m_isPaused as it was. If the recording ended during the wait,
        // m_engine no longer matches and nothing is published.
        publish(m_sizeWarning, std::optional<QString>(describe(failure)));
    } else if (m_engine == engine) {
        publish(m_isPaused, pausing);
    }
}

void ScreenRecordingCoordinator::toggleFacecam()
{
    if (!m_engine) {
        return;
    }
    RecordingConfiguration configuration = m_configuration;
    configuration.facecamStyle.isVisible = !configuration.facecamStyle.isVisible;
    // Visibility and inclusion move together, so a re-record starts with the facecam as it was
    // last switched.
    configuration.includeFacecam = configuration.facecamStyle.isVisible;
    publish(m_configuration, configuration);
    m_engine->updateConfiguration(configuration);

    const bool visible = configuration.facecamStyle.isVisible;
    // With a compositor already there the preview follows at once. When the camera is first
    // switched on there is none yet, and switchFacecam() shows the preview after the camera has
    // started.
    if (const auto &compositor = m_engine->facecamCompositor()) {
        if (visible) {
            m_dependencies.windows->showFacecamPreview(compositor->captureSession(), configuration.facecamStyle);
        } else {
            m_dependencies.windows->hideFacecamPreview();
        }
    } else if (!visible) {
        m_dependencies.windows->hideFacecamPreview();
    }
    switchFacecam(m_engine, visible);
}

QCoro::Task<void> ScreenRecordingCoordinator::switchFacecam(std::shared_ptr<ScreenRecordingEngine> engine, bool visible)
{
    const QPointer<ScreenRecordingCoordinator> self(this);
    std::exception_ptr failure;
    try {
        co_await engine->setFacecamEnabled(visible);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self || !visible) {
        // A camera that does not stop cleanly is dropped all the same.
        co_return;
    }
    if (failure) {
        // Takes back what toggleFacecam() published ahead of the result, starting from the current
        // configuration so that other changes made during the wait survive.
        RecordingConfiguration configuration = m_configuration;
        configuration.facecamStyle.isVisible = false;
        configuration.includeFacecam = false;
        publish(m_configuration, configuration);
        publish(m_sizeWarning, std::optional<QString>(facecamFailureText(failure)));
        // The configuration is corrected even if the recording has ended, but only the current
        // engine is told.
        if (m_engine == engine) {
            engine->updateConfiguration(configuration);
        }
        co_return;
    }
    if (m_engine == engine) {
        if (const auto &compositor = engine->facecamCompositor()) {
            m_dependencies.windows->showFacecamPreview(compositor->captureSession(), m_configuration.facecamStyle);
        }
    }
}

// --- Microphone --------------------------------------------------------------------------------

void ScreenRecordingCoordinator::resetMicMonitoring()
{
    publish(m_micIsReceiving, false);
    publish(m_micSamplesReceivedFromSystem, false);
    publish(m_micInputWarning, std::optional<QString>());
    cancelMicWatchdog();
}

void ScreenRecordingCoordinator::cancelMicWatchdog()
{
    if (m_micWatchdog) {
        // Cancelling ends the sleep with CancelledError, on which runMicWatchdog() returns without
        // a warning.
        m_micWatchdog->cancel();
        m_micWatchdog.reset();
    }
}

void ScreenRecordingCoordinator::startMicWatchdogIfNeeded()
{
    if (!m_configuration.captureMicrophone) {
        return;
    }
    cancelMicWatchdog();
    // Each watch gets a token of its own, so cancelling an earlier one does not touch it.
    m_micWatchdog = CancellationToken();
    runMicWatchdog(*m_micWatchdog);
}

// Looks twice, one interval apart. After the first interval it warns if no sound has arrived at
// all; after the second it changes the warning if sound has arrived since but none of it was
// written.
QCoro::Task<void> ScreenRecordingCoordinator::runMicWatchdog(CancellationToken token)
{
    const QPointer<ScreenRecordingCoordinator> self(this);
    // Held locally, since the coordinator may be gone before the sleep ends.
    const std::shared_ptr<Sleeper> sleeper = m_dependencies.sleeper;
    try {
        co_await sleeper->sleep(microphoneCheckInterval, token);
    } catch (const CancelledError &) {
        co_return;
    }
    // Sound that has arrived by now ends the watch altogether, without the second look.
    if (!self || token.isCancelled() || !m_isRecording || m_micSamplesReceivedFromSystem || m_micIsReceiving) {
        co_return;
    }
    publish(m_micInputWarning, std::optional<QString>(noMicrophoneSignalText()));
    try {
        co_await sleeper->sleep(microphoneCheckInterval, token);
    } catch (const CancelledError &) {
        co_return;
    }
    // The test for arrived sound is turned round here: if there is still none, the first warning
    // stands; if some was written, markMicConnected() has already removed it.
    if (!self || token.isCancelled() || !m_isRecording || !m_micSamplesReceivedFromSystem || m_micIsReceiving) {
        co_return;
    }
    publish(m_micInputWarning, std::optional<QString>(microphoneNotWrittenText()));
}

// Says only that buffers arrive. That they also reach the movie is told by markMicConnected(),
// which therefore clears the warning.
void ScreenRecordingCoordinator::markMicSamplesReceivedFromSystem()
{
    if (m_configuration.captureMicrophone && m_isRecording) {
        publish(m_micSamplesReceivedFromSystem, true);
    }
}

void ScreenRecordingCoordinator::markMicConnected()
{
    if (m_configuration.captureMicrophone && m_isRecording) {
        publish(m_micIsReceiving, true);
        publish(m_micInputWarning, std::optional<QString>());
    }
}

} // namespace kestrik
