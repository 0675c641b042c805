#pragma once

#include "api/Sleeper.h"
#include "features/capture/attachments/screenrecording/CaptureContent.h"
#include "features/capture/attachments/screenrecording/PendingRecordingPreview.h"
#include "features/capture/attachments/screenrecording/RecordingConfiguration.h"
#include "features/capture/attachments/screenrecording/RecordingWindows.h"
#include "features/capture/attachments/screenrecording/ScreenRecordingCoordinating.h"
#include "features/capture/attachments/screenrecording/ScreenRecordingEngine.h"
#include "support/CancellationToken.h"

#include <QCoroTask>
#include <QObject>
#include <QString>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

namespace kestrik {

// Drives one screen recording from the confirmed setup to the staged movie: the chooser,
// the five-second countdown, a new engine per recording with its facecam and live preview,
// the recording bar with its pause, stop and facecam controls and the microphone watchdog,
// the size check of the finished movie, and the review, whose decision attaches, records
// again or discards. Every outcome reaches the central state through the callbacks it
// installed with begin(); a finished movie that is not attached is deleted on every other
// way out but a quit, which saves it.
//
// One per process, made at start and kept. Main thread only; the observed properties
// announce every change through stateChanged().
class ScreenRecordingCoordinator : public QObject, public ScreenRecordingCoordinating
{
    Q_OBJECT

public:
    struct Dependencies
    {
        // The recording's windows; required, and must outlive the coordinator.
        RecordingWindows *windows = nullptr;
        // Makes the engine of one recording; an engine over the recording and facecam
        // modules when empty.
        std::function<std::shared_ptr<ScreenRecordingEngine>(const RecordingConfiguration &)> makeEngine;
        // The waits of the microphone watchdog; real time when null.
        std::shared_ptr<Sleeper> sleeper;
    };

    static constexpr int countdownSeconds = 5;
    static constexpr std::chrono::milliseconds microphoneCheckInterval{2500};

    explicit ScreenRecordingCoordinator(Dependencies dependencies, QObject *parent = nullptr);
    ~ScreenRecordingCoordinator() override;

    // --- ScreenRecordingCoordinating ---
    // While a recording runs, the chooser is up or a review waits, a new begin stores
    // nothing: its completion gets cancelled and the open review comes to the front.
    void begin(const RecordingConfiguration &configuration, const ScreenRecordingStartMode &mode,
               Completion completion, PreviewCancelledCompletion previewCancelledCompletion) override;
    void setOnPreviewReady(PreviewReady callback) override { m_onPreviewReady = std::move(callback); }
    [[nodiscard]] std::optional<QString> sizeWarning() const override { return m_sizeWarning; }

    // --- Observed state ---
    // Past the chooser: from the countdown until the recording is finished or failed.
    [[nodiscard]] bool isActive() const { return m_isActive; }
    [[nodiscard]] bool isRecording() const { return m_isRecording; }
    [[nodiscard]] bool isPaused() const { return m_isPaused; }
    [[nodiscard]] double elapsedSeconds() const { return m_elapsedSeconds; }
    [[nodiscard]] std::int64_t estimatedFileBytes() const { return m_estimatedFileBytes; }
    [[nodiscard]] bool micIsReceiving() const { return m_micIsReceiving; }
    [[nodiscard]] bool micSamplesReceivedFromSystem() const { return m_micSamplesReceivedFromSystem; }
    [[nodiscard]] const std::optional<QString> &micInputWarning() const { return m_micInputWarning; }
    [[nodiscard]] const RecordingConfiguration &configuration() const { return m_configuration; }
    [[nodiscard]] const std::optional<PendingRecordingPreview> &pendingPreview() const { return m_pendingPreview; }
    [[nodiscard]] const ScreenRecordingStartMode &startMode() const { return m_startMode; }
    [[nodiscard]] bool awaitingChooserSelection() const { return m_awaitingChooserSelection; }
    [[nodiscard]] bool isFinishingRecording() const { return m_isFinishingRecording; }
    [[nodiscard]] bool hasEngine() const { return m_engine != nullptr; }
    [[nodiscard]] const std::shared_ptr<ScreenRecordingEngine> &engine() const { return m_engine; }

    // --- The recording bar ---
    void pauseOrResume();
    void stopRecording();
    void toggleFacecam();

    // --- The review window's decisions ---
    void attachPreview();
    void reRecordPreview();
    void discardPreview();

    // --- Quitting ---
    // A quit now would cost a movie: a recording runs (or is paused, or is being finished),
    // or a finished one waits in the review.
    [[nodiscard]] bool hasMovieAtStake() const;
    // For a quit: ends the recording as Stop does, without the review, or closes the review
    // without a decision. Either way the movie stays in the private folder, where the quit
    // finds it among the recordings to save (UnsavedRecordings). Nothing starts after it.
    // Gives up on a finish still under way once `limit` has passed. Gives why the recording
    // could not be finished, if it could not.
    QCoro::Task<std::optional<QString>> finishForQuit(std::chrono::milliseconds limit);

    static QString noMicrophoneSignalText();
    static QString microphoneNotWrittenText();
    static QString microphoneNotSavedText();
    static QString sizeLimitReachedText();
    static QString diskFullText(const QString &reason);
    static QString notFinishedBeforeQuitText();

Q_SIGNALS:
    void stateChanged();

private:
    QCoro::Task<void> presentChooserOnceMicrophoneChecked();
    void presentChooser();
    void releaseChooser();
    void contentChosen(const CaptureContent &content);
    void chooserCancelled();
    void chooserFailed(const QString &text);
    void startCountdownThenRecord(const CaptureContent &content);
    QCoro::Task<void> startRecording(CaptureContent content);
    QCoro::Task<void> finishRecording(std::shared_ptr<ScreenRecordingEngine> engine);
    QCoro::Task<void> runPauseOrResume(std::shared_ptr<ScreenRecordingEngine> engine);
    QCoro::Task<void> switchFacecam(std::shared_ptr<ScreenRecordingEngine> engine, bool visible);
    QCoro::Task<void> runMicWatchdog(CancellationToken token);
    QCoro::Task<void> runQuitDeadline(std::chrono::milliseconds limit, CancellationToken token,
                                      std::shared_ptr<std::atomic<bool>> passed);
    void presentPreviewPanel(const PendingRecordingPreview &preview);
    void installEngineCallbacks(ScreenRecordingEngine &engine);
    void stopFor(const QString &reason);
    void showControlsPanel();
    void dismissControls();
    void resetMicMonitoring();
    void startMicWatchdogIfNeeded();
    void cancelMicWatchdog();
    void markMicSamplesReceivedFromSystem();
    void markMicConnected();
    void complete(const Result &result);
    [[nodiscard]] bool isBusy() const;

    template<class T>
    void publish(T &field, const T &value)
    {
        if (field == value) {
            return;
        }
        field = value;
        Q_EMIT stateChanged();
    }

    Dependencies m_dependencies;

    bool m_isActive = false;
    bool m_isRecording = false;
    bool m_isPaused = false;
    double m_elapsedSeconds = 0;
    std::int64_t m_estimatedFileBytes = 0;
    std::optional<QString> m_sizeWarning;
    bool m_micIsReceiving = false;
    bool m_micSamplesReceivedFromSystem = false;
    std::optional<QString> m_micInputWarning;
    RecordingConfiguration m_configuration;
    std::optional<PendingRecordingPreview> m_pendingPreview;
    ScreenRecordingStartMode m_startMode = ScreenRecordingStartMode::appendToDraft();

    std::shared_ptr<ScreenRecordingEngine> m_engine;
    std::optional<CaptureContent> m_pendingContent;
    Completion m_completion;
    PreviewCancelledCompletion m_previewCancelledCompletion;
    PreviewReady m_onPreviewReady;
    bool m_checkingMicrophone = false;
    bool m_chooserPresented = false;
    bool m_awaitingChooserSelection = false;
    bool m_isFinishingRecording = false;
    // Why the recording stopped by itself, for its review.
    std::optional<QString> m_stopReason;
    // The app quits: no review opens and no recording begins.
    bool m_quitting = false;
    // What a recording ended for a quit failed with.
    std::optional<QString> m_quitFailure;
    std::optional<CancellationToken> m_micWatchdog;
};

} // namespace kestrik
