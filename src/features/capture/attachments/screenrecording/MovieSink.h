#pragma once

#include "features/capture/attachments/screenrecording/AudioSample.h"

#include <QImage>
#include <QSize>
#include <QString>

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>

namespace kestrik {

// The movie file of one recording: an H.264 (High profile) video track and an optional
// microphone track in a QuickTime container. Like any muxer it needs every track before the
// first sample, so inputs are added before writing starts. Samples are timed from the
// session start (time 0). Every call but the finish completion comes from one thread (the
// recording's writer); appends never block: a sink that is not ready refuses more samples.
class MovieSink
{
public:
    enum class Status { unknown, writing, completed, failed, cancelled };

    struct VideoSettings
    {
        // Even width and height.
        QSize size;
        std::int64_t averageBitRate = 0;
    };

    virtual ~MovieSink() = default;

    // False when the input cannot be added (already writing, refused settings).
    virtual bool addVideoInput(const VideoSettings &settings) = 0;
    // The microphone input, encoded from sound of `sourceFormat`.
    virtual bool addAudioInput(const AudioFormat &sourceFormat) = 0;
    // Writes the header and starts the session at time 0; false (and status failed) when the
    // file cannot be written.
    virtual bool startWriting() = 0;

    [[nodiscard]] virtual Status status() const = 0;
    // What went wrong, once the status is failed or the disk has no room for more.
    [[nodiscard]] virtual std::optional<QString> error() const = 0;
    // Called once, on any thread, when the movie can take no more; set before writing starts.
    // With the status failed, the file cannot be written and nothing of it can be kept. With
    // the status still writing, the disk has no room for more of the movie (error() says why):
    // it refuses further samples, and finishing it keeps what was written until then.
    virtual void setOnFailure(std::function<void()> handler) = 0;
    // The bytes of the movie written so far (the file's size, its index aside); any thread.
    [[nodiscard]] virtual std::int64_t bytesWritten() const = 0;

    [[nodiscard]] virtual bool isReadyForMoreVideo() const = 0;
    [[nodiscard]] virtual bool isReadyForMoreAudio() const = 0;
    // The frame is shared, not copied: the sink lets go of it once it has taken its pixels.
    virtual bool appendVideo(const QImage &frame, std::chrono::microseconds time) = 0;
    virtual bool appendAudio(const AudioSample &sample, std::chrono::microseconds time) = 0;

    virtual void markVideoFinished() = 0;
    virtual void markAudioFinished() = 0;
    // Where the movie ends, from the session start: its last frame lasts until then (the
    // moment the recording stopped, which usually comes a little after the last frame).
    // Called before finishWriting; a time before the last frame changes nothing.
    virtual void endSession(std::chrono::microseconds time) = 0;
    // Encodes what is queued and closes the file; `completion` runs once, on any thread,
    // when the status is final.
    virtual void finishWriting(std::function<void()> completion) = 0;
    // Drops what is queued and closes the file without finishing it.
    virtual void cancelWriting() = 0;
};

} // namespace kestrik
