#pragma once

#include "features/capture/attachments/screenrecording/AudioSample.h"
#include "features/capture/attachments/screenrecording/FacecamOverlaySource.h"
#include "features/capture/attachments/screenrecording/MovieSink.h"
#include "features/capture/attachments/screenrecording/RecordingBackend.h"
#include "features/capture/attachments/screenrecording/RecordingConfiguration.h"
#include "features/capture/attachments/screenrecording/ScreenRecordingError.h"
#include "features/capture/attachments/screenrecording/VideoSample.h"

#include <QImage>
#include <QString>

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <variant>

namespace kestrik {

// The writing side of one recording: turns the captured frames and microphone buffers into
// the movie. It makes the movie on the first complete frame, starts the movie's time line
// there (with the microphone on, only once the microphone's track exists, because the file's
// header needs every track), burns the facecam into the frames and counts the microphone's
// writes. Every call runs on the recording's writer queue, one at a time.
class RecordingWriter : public std::enable_shared_from_this<RecordingWriter>
{
public:
    // Written by the engine's controls on the main thread, read here.
    struct Flags
    {
        std::atomic<bool> isStopping{false};
        // The latest pause, in microseconds on the recording clock: samples taken during it
        // are not written, while those taken before it still are, however late they come.
        // The end of time while not paused.
        std::atomic<std::int64_t> pauseBegan{std::numeric_limits<std::int64_t>::max()};
        std::atomic<std::int64_t> pauseEnded{std::numeric_limits<std::int64_t>::max()};
        // When the recording was stopped, in microseconds on the recording clock: what was
        // captured before still goes into the movie, which lasts until then; nothing later
        // does. The end of time while recording.
        std::atomic<std::int64_t> stopTime{std::numeric_limits<std::int64_t>::max()};
        // Written here, read by the engine's size estimate: the movie's bytes so far.
        std::atomic<std::int64_t> bytesWritten{0};
    };

    // What the writer tells the engine; called on the writer queue.
    struct Reports
    {
        std::function<void()> micSamplesReceived;
        std::function<void()> micConnected;
        std::function<void(const QString &)> warning;
        // The captured content is gone for good: no frame will come again.
        std::function<void()> contentGone;
        // The movie can no longer be written, and nothing of it can be kept: what went wrong.
        std::function<void(const QString &)> movieFailed;
        // The disk has no room for more of the movie: the recording must end, and finishing
        // keeps what was written until then. The system's reason.
        std::function<void(const QString &)> diskFull;
    };

    struct Finished
    {
        bool microphoneAudioSaved = false;
    };
    using Outcome = std::variant<Finished, ScreenRecordingError>;

    // Runs work on the writer queue later (the finish of a movie comes back through it).
    using Post = std::function<void(std::function<void()>)>;

    // Refused microphone writes in a row before the user is warned.
    static constexpr int maxConsecutiveAudioAppendFailures = 30;
    // How long the first frame waits for the microphone before the movie starts without it
    // (a sound device may take a moment to deliver its first buffer).
    static constexpr std::chrono::microseconds microphoneWaitLimit{3'000'000};

    RecordingWriter(std::shared_ptr<RecordingBackend> backend, QString outputPath, RecordingConfiguration configuration,
                    std::shared_ptr<Flags> flags, Reports reports, Post post);

    void appendVideoSample(const VideoSample &sample);
    void appendMicrophoneSample(const AudioSample &sample);

    void setConfiguration(const RecordingConfiguration &configuration);
    void setFacecamCompositor(std::shared_ptr<FacecamOverlaySource> compositor);

    // Finishes the movie and calls `done` once with the outcome, through the writer queue.
    void finish(std::function<void(Outcome)> done);
    // Abandons the movie: stops writing and forgets the writer state. The file stays.
    void cancel();

    [[nodiscard]] bool hasMovie() const { return m_sink != nullptr; }
    [[nodiscard]] bool sessionStarted() const { return m_sessionStarted; }

private:
    void appendVideoFrame(const VideoSample &sample);
    void appendPlainFrame(const VideoSample &sample);
    [[nodiscard]] bool ensureWriter(const VideoSample &sample);
    void ensurePixelBufferPool(const QSize &size);
    QImage *takePoolBuffer();
    [[nodiscard]] bool ensureAudioInput(const AudioSample &sample);
    void startSession(std::chrono::microseconds firstFrameTime);
    void tryStartSessionIfReady();
    void startSessionWithoutMicrophone();
    void reportMicSamplesReceivedIfNeeded();
    void reportFailedMovie();
    void cleanupWriterState();
    [[nodiscard]] bool sinkFailed() const;
    [[nodiscard]] bool takenAfterStop(std::chrono::microseconds captureTime) const;
    [[nodiscard]] bool takenWhilePaused(std::chrono::microseconds captureTime) const;

    const std::shared_ptr<RecordingBackend> m_backend;
    QString m_outputPath;
    RecordingConfiguration m_configuration;
    const std::shared_ptr<Flags> m_flags;
    const Reports m_reports;
    const Post m_post;

    std::unique_ptr<MovieSink> m_sink;
    bool m_hasAudioInput = false;
    std::shared_ptr<FacecamOverlaySource> m_compositor;
    std::optional<std::array<QImage, 3>> m_pixelBufferPool;
    bool m_sessionStarted = false;
    std::optional<std::chrono::microseconds> m_sessionStartTime;
    std::optional<VideoSample> m_pendingSessionStartFrame;
    bool m_micSamplesReceivedReported = false;
    int m_audioSamplesAppended = 0;
    int m_consecutiveAudioAppendFailures = 0;
    bool m_reportedAudioAppendFailure = false;
    bool m_reportedContentGone = false;
};

} // namespace kestrik
