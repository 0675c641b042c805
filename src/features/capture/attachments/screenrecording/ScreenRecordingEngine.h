#pragma once

#include "api/Sleeper.h"
#include "features/capture/attachments/screenrecording/CaptureContent.h"
#include "features/capture/attachments/screenrecording/FacecamOverlaySource.h"
#include "features/capture/attachments/screenrecording/RecordingBackend.h"
#include "features/capture/attachments/screenrecording/RecordingConfiguration.h"
#include "support/CancellationToken.h"

#include <QCoroTask>
#include <QObject>
#include <QString>
#include <QUrl>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

namespace kestrik {

class CaptureStream;
class RecordingWriter;
class SerialQueue;

// One recording: captures the picked content, with the microphone and the facecam when
// asked for, into a private temporary movie ("kestrikbar-rec-<UUID>.mov"). The recording
// coordinator makes one engine per recording and drives it from the main thread: start,
// pause and resume, stop (the movie) or cancel (no movie), the facecam switch and option
// changes; the engine reports elapsed time, the size estimate and its warnings through the
// callbacks.
//
// Frames and sound are written on a writer thread of the engine's own; the controls and
// timers live on the main thread. Failures are ScreenRecordingError, or
// RecordingPlatformError with the system's text. The engine must outlive its running
// operations: cancel() or stop() before letting it go.
class ScreenRecordingEngine : public QObject
{
    Q_OBJECT

public:
    struct Dependencies
    {
        // The capture and encoding backend; throws RecordingPlatformError when it cannot
        // be had. The recording module, loaded on first use, when empty.
        std::function<std::shared_ptr<RecordingBackend>()> backend;
        // Makes the facecam; without one, switching the facecam on fails with "No camera
        // found.".
        CameraOverlayCompositorFactory makeCompositor;
        // The clock of elapsed time and of the stop, the capture sources' recording clock; the
        // steady clock when empty.
        std::function<std::chrono::steady_clock::time_point()> now;
        // The waits of the elapsed-time ticker and the maximum duration; real time when null.
        std::shared_ptr<Sleeper> sleeper;
    };

    struct Result
    {
        QUrl url;
        // Recorded seconds without pauses, as of the last elapsed-time tick.
        double duration = 0;
        bool microphoneAudioSaved = false;
    };

    // The engine's reports to the coordinator, all on the main thread.
    struct Callbacks
    {
        // Every half second while recording and not paused: seconds recorded, estimated bytes.
        std::function<void(double, std::int64_t)> onElapsedUpdate;
        // The size warning (every tick above 500 MiB estimated) and, once per recording, the
        // warning that microphone sound could not be written.
        std::function<void(const QString &)> onSizeWarning;
        // Once, when the maximum duration has passed since the start (pauses included).
        std::function<void()> onMaxDurationReached;
        // The first microphone buffer that reached the movie's writer.
        std::function<void()> onMicSamplesReceived;
        // The first microphone buffer written into the movie.
        std::function<void()> onMicConnected;
        // The recorded content is gone for good (its window was closed): nothing more can be
        // recorded, and the text says so.
        std::function<void(const QString &)> onContentGone;
        // Once, when the movie has grown to the point where the recording must end for it
        // to stay within the attachment limit.
        std::function<void()> onSizeLimitReached;
        // Once, when the movie can no longer be written and nothing of it can be kept: what
        // went wrong.
        std::function<void(const QString &)> onWriteFailed;
        // Once, when the disk has no room for more of the movie: the recording must end, and
        // stop() keeps what was written until then. The system's reason.
        std::function<void(const QString &)> onDiskFull;
    };

    static constexpr std::chrono::milliseconds elapsedTickInterval{500};
    // Above this estimate every tick warns.
    static constexpr std::int64_t sizeWarningThreshold = 524'288'000;
    // The microphone track's share of the estimate, in bytes per second.
    static constexpr std::int64_t microphoneBytesPerSecond = 16'000;
    // A movie still grows once its recording is asked to stop (the encoder's last frames,
    // the movie's index): the size limit is reported this far below the attachment limit,
    // so the finished movie stays within it.
    static constexpr std::int64_t sizeLimitMargin = 8'000'000;

    explicit ScreenRecordingEngine(RecordingConfiguration configuration, Dependencies dependencies = {},
                                   QObject *parent = nullptr);
    ~ScreenRecordingEngine() override;

    // Opens the default microphone and lets it go again: fails as start() would when the
    // microphone cannot be had, before anything is chosen or captured.
    QCoro::Task<void> checkMicrophone();
    // Starts capturing `content` into a new movie; returns once the capture runs. Does
    // nothing while already recording. A microphone that cannot be opened fails with
    // permissionDenied; a session without X11, a content that cannot be captured or the
    // missing media module fail with RecordingPlatformError.
    QCoro::Task<void> start(CaptureContent content);
    // Stops and restarts the capture; the paused time stays in the movie as a held frame
    // but not in the recorded time. Nothing happens in the wrong state.
    QCoro::Task<void> pause();
    QCoro::Task<void> resume();
    // Finishes the movie. Fails with cancelled when not recording, and with writerFailed when
    // no movie could be made; the file, if any, is left for the caller either way.
    QCoro::Task<Result> stop();
    // Ends the recording without a movie and removes its file. Never fails.
    QCoro::Task<void> cancel();
    // Switches the facecam on (making and starting it, or restyling the existing one) or off
    // (stopping and dropping it). A camera that fails to start leaves the facecam made but
    // not running, so frames are written without it.
    QCoro::Task<void> setFacecamEnabled(bool enabled);
    // New options for the frames still to come (the facecam's style and visibility, the
    // microphone switch); the capture, the bit rate and the maximum-duration wait stay.
    void updateConfiguration(const RecordingConfiguration &configuration);

    [[nodiscard]] bool isRecording() const { return m_isRecording; }
    [[nodiscard]] const RecordingConfiguration &configuration() const { return m_configuration; }
    // The facecam while it is switched on; its capture session feeds the live preview.
    [[nodiscard]] const std::shared_ptr<FacecamOverlaySource> &facecamCompositor() const { return m_compositor; }

    [[nodiscard]] const Callbacks &callbacks() const { return m_callbacks; }
    void setCallbacks(Callbacks callbacks) { m_callbacks = std::move(callbacks); }

private:
    struct SharedFlags;

    std::shared_ptr<RecordingBackend> backend();
    [[nodiscard]] std::chrono::steady_clock::time_point now() const;
    void makeWriter(std::shared_ptr<RecordingBackend> backend, CaptureContent::Kind kind);
    std::unique_ptr<CaptureStream> makeStream(std::unique_ptr<FrameSource> frames,
                                              std::unique_ptr<AudioSource> microphone);
    QCoro::Task<std::optional<QString>> startCapture();
    QCoro::Task<std::optional<QString>> stopCapture();
    void dropCompositor();
    void postToWriter(std::function<void(RecordingWriter &)> work);
    void startElapsedTimer();
    void scheduleMaxDurationStop();
    void cancelTimers();
    void tick();
    void reportOnMainThread(std::function<void(const Callbacks &)> report);

    RecordingConfiguration m_configuration;
    Dependencies m_dependencies;
    Callbacks m_callbacks;

    // Shared with the capture threads' handlers, which hold it weakly.
    std::shared_ptr<SerialQueue> m_writerQueue;
    std::shared_ptr<RecordingWriter> m_writer;
    std::shared_ptr<SharedFlags> m_flags;
    std::shared_ptr<CaptureStream> m_stream;
    std::shared_ptr<FacecamOverlaySource> m_compositor;
    QString m_outputPath;

    bool m_isRecording = false;
    // A start is under way (a second one returns at once).
    bool m_isStarting = false;
    std::optional<std::chrono::steady_clock::time_point> m_recordingStartTime;
    std::chrono::duration<double> m_accumulatedPause{0};
    std::optional<std::chrono::steady_clock::time_point> m_pauseBeganAt;
    double m_elapsedSeconds = 0;
    std::int64_t m_estimatedFileBytes = 0;
    bool m_reportedSizeLimit = false;
    std::optional<CancellationToken> m_elapsedTimer;
    std::optional<CancellationToken> m_maxDurationTimer;
};

} // namespace kestrik
