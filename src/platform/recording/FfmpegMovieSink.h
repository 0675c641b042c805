#pragma once

#include "features/capture/attachments/screenrecording/MovieSink.h"
#include "features/capture/attachments/screenrecording/RecordingBackend.h"
#include "platform/recording/DiskSpaceReserve.h"

#include <QByteArray>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <variant>
#include <vector>

struct AVAudioFifo;
struct AVCodecContext;
struct AVFormatContext;
struct AVFrame;
struct AVPacket;
struct AVStream;
struct SwrContext;
struct SwsContext;

namespace kestrik::platform {

// The movie file through the media libraries: H.264 High profile by libx264 at the given
// average bit rate, the microphone as AAC at 128 kbit/s, in a QuickTime container. A frame is
// converted to the encoder's picture format as it is appended, on a thread per core (so the
// captured picture is let go at once), and encoded, with the sound, on an encoder thread of
// the sink's own; a few frames may wait for it, and a sink with its queue full refuses more.
// Finishing encodes everything appended. Gaps in the sound (a pause) are filled with silence,
// so the sound stays in step with the picture.
//
// The room on the disk that finishing the movie needs (the packets the muxer still holds and
// the movie's index) is held ahead of every packet written. When the disk cannot give that
// room any more, the movie takes nothing further and reports it (status still writing):
// finishing it then writes its index into the room held, so what was written stays playable.
class FfmpegMovieSink final : public MovieSink
{
public:
    static Opened<MovieSink> create(const QString &filePath);
    ~FfmpegMovieSink() override;

    bool addVideoInput(const VideoSettings &settings) override;
    bool addAudioInput(const AudioFormat &sourceFormat) override;
    bool startWriting() override;

    [[nodiscard]] Status status() const override { return m_status; }
    [[nodiscard]] std::optional<QString> error() const override;
    void setOnFailure(std::function<void()> handler) override;
    [[nodiscard]] std::int64_t bytesWritten() const override { return m_bytesWritten; }

    [[nodiscard]] bool isReadyForMoreVideo() const override;
    [[nodiscard]] bool isReadyForMoreAudio() const override;
    bool appendVideo(const QImage &frame, std::chrono::microseconds time) override;
    bool appendAudio(const AudioSample &sample, std::chrono::microseconds time) override;

    void markVideoFinished() override;
    void markAudioFinished() override;
    void endSession(std::chrono::microseconds time) override;
    void finishWriting(std::function<void()> completion) override;
    void cancelWriting() override;

    // Frames that may wait for the encoder: half a second, so that a busy moment of the
    // machine costs no frames.
    static constexpr int maxQueuedVideoFrames = 16;
    // Sound is small: ten seconds of the microphone's buffers (under 2 MB) may wait, so that
    // a busy encoder never costs any.
    static constexpr int maxQueuedAudioBuffers = 512;

private:
    struct Track
    {
        AVCodecContext *codec = nullptr;
        AVStream *stream = nullptr;
        AVFrame *frame = nullptr;
    };
    struct FrameDeleter
    {
        void operator()(AVFrame *frame) const;
    };
    using FramePointer = std::unique_ptr<AVFrame, FrameDeleter>;
    struct VideoJob
    {
        FramePointer picture;
        std::chrono::microseconds time;
    };
    struct AudioJob
    {
        AudioSample sample;
        std::chrono::microseconds time;
    };
    struct FinishJob
    {
        std::function<void()> completion;
    };
    using Job = std::variant<VideoJob, AudioJob, FinishJob>;

    FfmpegMovieSink(AVFormatContext *output, QByteArray filePath);
    bool enqueue(Job job);
    void run();
    FramePointer convert(const QImage &frame);
    void encodeVideo(VideoJob &job);
    void encodeAudio(const AudioJob &job);
    void pushAudio(const uint8_t *data, int frames);
    void pushSilence(std::int64_t frames);
    void drainAudioFifo(bool flushAll);
    void finish();
    void sendFrame(Track &track, AVFrame *frame);
    bool writePacket(AVPacket *packet);
    void lastUntilNextPicture(AVPacket *packet);
    void writeLastVideoPacket();
    void fail(const QString &reason);
    void runOutOfRoom(const QString &reason);
    [[nodiscard]] std::int64_t roomToFinish(std::int64_t nextPacketSize) const;
    void countBytesWritten();
    void closeFile();
    void stopWorker();

    AVFormatContext *m_output;
    const QByteArray m_filePath;
    Track m_video;
    Track m_audio;
    AudioFormat m_audioSourceFormat;
    AVPacket *m_packet = nullptr;
    // The latest picture's packet, written once the next one comes: the last one of the movie
    // is given its length when the movie ends.
    AVPacket *m_lastVideoPacket = nullptr;
    SwsContext *m_scaler = nullptr;
    QSize m_scalerSourceSize;
    int m_scalerSourceFormat = -1;
    SwrContext *m_resampler = nullptr;
    AVAudioFifo *m_audioFifo = nullptr;
    std::int64_t m_lastVideoPts = -1;
    // Times, in the track's time base and rising, of the pictures given to the encoder that a
    // packet still to be written may be followed by.
    std::deque<std::int64_t> m_pictureTimes;
    // Sample position of the sound's next sample, from time 0; none before the first buffer.
    std::optional<std::int64_t> m_nextAudioPosition;
    std::int64_t m_encodedAudioPosition = 0;
    bool m_fileOpen = false;
    std::unique_ptr<DiskSpaceReserve> m_reserve;
    // Where the packets start in the file, and what went to the muxer since: the muxer may
    // hold packets back to interleave the tracks, and writes them by the trailer at the latest.
    std::int64_t m_mediaStart = 0;
    std::int64_t m_bytesToMuxer = 0;
    std::int64_t m_packetsToMuxer = 0;
    std::int64_t m_videoPacketsToMuxer = 0;
    // The disk has no room for more: nothing further goes into the movie.
    std::atomic<bool> m_outOfRoom{false};

    std::atomic<Status> m_status{Status::unknown};
    std::atomic<std::int64_t> m_bytesWritten{0};
    mutable std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<Job> m_jobs;
    int m_queuedVideo = 0;
    // Encoder pictures free for the next frame.
    std::vector<FramePointer> m_freePictures;
    int m_queuedAudio = 0;
    std::optional<std::chrono::microseconds> m_endTime;
    bool m_cancelled = false;
    std::optional<QString> m_error;
    std::function<void()> m_onFailure;
    std::thread m_worker;
};

} // namespace kestrik::platform
