#pragma once

#include "features/capture/attachments/screenrecording/FacecamOverlaySource.h"
#include "features/capture/attachments/screenrecording/RecordingBackend.h"
#include "features/capture/attachments/screenrecording/ScreenRecordingError.h"

#include <QFile>
#include <QtEndian>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

namespace kestrik::test {

using std::chrono::microseconds;

// A frame of `size` in one colour, captured at `ms` milliseconds on the recording clock.
inline VideoSample frameAt(int ms, QSize size = {64, 36}, VideoSample::Status status = VideoSample::Status::complete,
                           QColor colour = Qt::darkGray)
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(colour);
    return {image, microseconds(ms * 1000), status};
}

// One QuickTime box of `type` holding `body`, its size in 32 bits.
inline QByteArray quickTimeBox(const char *type, const QByteArray &body)
{
    QByteArray bytes(4, '\0');
    qToBigEndian<quint32>(quint32(8 + body.size()), bytes.data());
    return bytes + type + body;
}

// A movie file as its writer leaves a finished one: its type, its media (`media`) and, last,
// its index, each a QuickTime box. The index here holds a token header: only the boxes' sizes
// tell a whole movie.
inline QByteArray wholeMovie(const QByteArray &media)
{
    const auto box = quickTimeBox;
    return box("ftyp", QByteArray("qt  \0\0\0\0qt  ", 12)) + box("wide", {}) + box("mdat", media)
           + box("moov", box("mvhd", QByteArray(100, '\0')));
}

// 10 ms of stereo sound at 48 kHz, captured at `ms` milliseconds.
inline AudioSample soundAt(int ms, AudioFormat format = {48'000, 2})
{
    return {QByteArray(format.bytesPerFrame() * format.sampleRate / 100, '\0'), format, microseconds(ms * 1000)};
}

// What a fake movie received; shared with the test and kept after the writer drops the sink.
struct FakeMovie
{
    struct Frame
    {
        QImage image;
        microseconds time;
    };

    mutable std::mutex mutex;
    QString path;
    std::optional<MovieSink::VideoSettings> video;
    std::optional<AudioFormat> audio;
    bool started = false;
    bool cancelled = false;
    bool finished = false;
    std::vector<Frame> frames;
    std::vector<microseconds> soundTimes;
    std::optional<microseconds> endTime;

    // Behaviour chosen by the test.
    bool refuseAudio = false;          // appendAudio answers false, status stays writing
    bool failWhileWriting = false;     // the next append fails the movie (an I/O error)
    bool diskFull = false;             // the next append finds no room: the movie takes no more,
                                       // and finishing it keeps what it has
    bool videoBusy = false;            // not ready for more video
    bool videoHeld = false;            // appendVideo waits until released, as a busy encoder would
    std::condition_variable videoReleased;
    std::optional<QString> finishError; // finishing fails with this (or without a text)
    bool finishFails = false;
    QByteArray contents = "movie";      // what a finished movie's file holds
    std::optional<qint64> fileSize;     // the finished file's size instead (the rest left sparse)
    std::atomic<std::int64_t> bytesWritten{0};  // what the movie says it has written

    std::size_t frameCount() const
    {
        const std::lock_guard lock(mutex);
        return frames.size();
    }
    std::vector<microseconds> frameTimes() const
    {
        const std::lock_guard lock(mutex);
        std::vector<microseconds> out;
        for (const auto &f : frames) {
            out.push_back(f.time);
        }
        return out;
    }
    std::vector<microseconds> soundTimesCopy() const
    {
        const std::lock_guard lock(mutex);
        return soundTimes;
    }
    QImage frame(std::size_t index) const
    {
        const std::lock_guard lock(mutex);
        return frames.at(index).image;
    }
    void holdVideo(bool held)
    {
        {
            const std::lock_guard lock(mutex);
            videoHeld = held;
        }
        videoReleased.notify_all();
    }
    std::optional<microseconds> endTimeCopy() const
    {
        const std::lock_guard lock(mutex);
        return endTime;
    }
};

class FakeMovieSink final : public MovieSink
{
public:
    explicit FakeMovieSink(std::shared_ptr<FakeMovie> movie)
        : m_movie(std::move(movie))
    {
    }

    bool addVideoInput(const VideoSettings &settings) override
    {
        const std::lock_guard lock(m_movie->mutex);
        m_movie->video = settings;
        return true;
    }
    bool addAudioInput(const AudioFormat &format) override
    {
        const std::lock_guard lock(m_movie->mutex);
        m_movie->audio = format;
        return true;
    }
    bool startWriting() override
    {
        const std::lock_guard lock(m_movie->mutex);
        m_movie->started = true;
        m_status = Status::writing;
        return true;
    }
    Status status() const override { return m_status; }
    std::optional<QString> error() const override { return m_error; }
    void setOnFailure(std::function<void()> handler) override { m_onFailure = std::move(handler); }
    std::int64_t bytesWritten() const override { return m_movie->bytesWritten; }
    bool isReadyForMoreVideo() const override
    {
        const std::lock_guard lock(m_movie->mutex);
        return !m_movie->videoBusy;
    }
    bool isReadyForMoreAudio() const override { return true; }
    bool appendVideo(const QImage &frame, microseconds time) override
    {
        if (runsOutOfRoom()) {
            return false;
        }
        {
            std::unique_lock lock(m_movie->mutex);
            m_movie->videoReleased.wait(lock, [this] { return !m_movie->videoHeld; });
            if (!m_movie->failWhileWriting) {
                // A copy: the writer's pool buffers must be free again for the next frame.
                m_movie->frames.push_back({frame.copy(), time});
                return true;
            }
            m_status = Status::failed;
            m_error = QStringLiteral("Input/output error");
        }
        if (const auto report = std::exchange(m_onFailure, {})) {
            report();
        }
        return false;
    }
    bool appendAudio(const AudioSample &, microseconds time) override
    {
        if (runsOutOfRoom()) {
            return false;
        }
        const std::lock_guard lock(m_movie->mutex);
        if (m_movie->refuseAudio) {
            return false;
        }
        m_movie->soundTimes.push_back(time);
        return true;
    }
    void markVideoFinished() override {}
    void markAudioFinished() override {}
    void endSession(microseconds time) override
    {
        const std::lock_guard lock(m_movie->mutex);
        m_movie->endTime = time;
    }
    void finishWriting(std::function<void()> completion) override
    {
        {
            const std::lock_guard lock(m_movie->mutex);
            m_movie->finished = true;
            // A movie that failed while written stays failed; one that ran out of room before
            // its first frame has nothing to keep.
            if (m_outOfRoom && m_movie->frames.empty()) {
                m_status = Status::failed;
            } else if (m_status != Status::failed) {
                finish();
            }
        }
        completion();
    }
    void cancelWriting() override
    {
        const std::lock_guard lock(m_movie->mutex);
        m_movie->cancelled = true;
        m_status = Status::cancelled;
    }

private:
    bool runsOutOfRoom()
    {
        {
            const std::lock_guard lock(m_movie->mutex);
            if (m_outOfRoom || !m_movie->diskFull) {
                return m_outOfRoom;
            }
            m_outOfRoom = true;
            m_error = QStringLiteral("No space left on device");
        }
        if (const auto report = std::exchange(m_onFailure, {})) {
            report();
        }
        return true;
    }

    void finish()
    {
        if (m_movie->finishFails) {
            m_status = Status::failed;
            m_error = m_movie->finishError;
            return;
        }
        m_status = Status::completed;
        QFile file(m_movie->path);
        file.open(QIODevice::WriteOnly);
        file.write(m_movie->contents);
        if (m_movie->fileSize) {
            file.resize(*m_movie->fileSize);
        }
    }

    std::shared_ptr<FakeMovie> m_movie;
    Status m_status = Status::unknown;
    std::optional<QString> m_error;
    std::function<void()> m_onFailure;
    bool m_outOfRoom = false;
};

// A source whose samples the test hands in; they reach the handler only while started.
template<class Sample>
class FakeSource final : public CaptureSource<Sample>
{
public:
    using Handler = typename CaptureSource<Sample>::Handler;

    struct State
    {
        std::mutex mutex;
        Handler handler;
        int starts = 0;
        int stops = 0;
        std::optional<QString> startError;

        void deliver(Sample sample)
        {
            Handler handler;
            {
                const std::lock_guard lock(mutex);
                handler = this->handler;
            }
            if (handler) {
                handler(std::move(sample));
            }
        }
        int startCount()
        {
            const std::lock_guard lock(mutex);
            return starts;
        }
        int stopCount()
        {
            const std::lock_guard lock(mutex);
            return stops;
        }
    };

    explicit FakeSource(std::shared_ptr<State> state)
        : m_state(std::move(state))
    {
    }
    ~FakeSource() override { stopCapture(); }

    std::optional<QString> startCapture(Handler handler) override
    {
        const std::lock_guard lock(m_state->mutex);
        if (m_state->startError) {
            return m_state->startError;
        }
        ++m_state->starts;
        m_state->handler = std::move(handler);
        return std::nullopt;
    }
    std::optional<QString> stopCapture() override
    {
        const std::lock_guard lock(m_state->mutex);
        if (m_state->handler) {
            ++m_state->stops;
        }
        m_state->handler = nullptr;
        return std::nullopt;
    }

private:
    std::shared_ptr<State> m_state;
};

using FakeFrames = FakeSource<VideoSample>::State;
using FakeMicrophone = FakeSource<AudioSample>::State;

class FakeRecordingBackend final : public RecordingBackend
{
public:
    std::shared_ptr<FakeFrames> frames = std::make_shared<FakeFrames>();
    std::shared_ptr<FakeMicrophone> microphone = std::make_shared<FakeMicrophone>();
    std::shared_ptr<FakeMovie> movie = std::make_shared<FakeMovie>();

    std::optional<QString> unavailableReason;
    std::optional<QString> frameSourceError;
    std::optional<QString> microphoneError;
    int sinkFailures = 0;  // the first this many movies cannot be made

    int frameSourcesOpened = 0;
    int microphonesOpened = 0;
    int sinksMade = 0;
    std::optional<CaptureContent> content;
    std::optional<CaptureStreamConfiguration> streamConfiguration;

    std::optional<QString> screenCaptureUnavailableReason() const override { return unavailableReason; }
    Opened<FrameSource> openFrameSource(const CaptureContent &c, const CaptureStreamConfiguration &configuration) override
    {
        if (frameSourceError) {
            return Opened<FrameSource>::failure(*frameSourceError);
        }
        ++frameSourcesOpened;
        content = c;
        streamConfiguration = configuration;
        return Opened<FrameSource>::success(std::make_unique<FakeSource<VideoSample>>(frames));
    }
    Opened<AudioSource> openMicrophone() override
    {
        if (microphoneError) {
            return Opened<AudioSource>::failure(*microphoneError);
        }
        ++microphonesOpened;
        return Opened<AudioSource>::success(std::make_unique<FakeSource<AudioSample>>(microphone));
    }
    Opened<MovieSink> makeMovieSink(const QString &filePath) override
    {
        if (sinkFailures > 0) {
            --sinkFailures;
            return Opened<MovieSink>::failure(QStringLiteral("no room"));
        }
        ++sinksMade;
        {
            const std::lock_guard lock(movie->mutex);
            movie->path = filePath;
        }
        return Opened<MovieSink>::success(std::make_unique<FakeMovieSink>(movie));
    }
};

// A facecam that shows a solid square of `colour`, covering the side the engine expects.
class FakeFacecam final : public FacecamOverlaySource
{
public:
    explicit FakeFacecam(FacecamStyle style, QColor colour = Qt::red)
        : m_style(std::move(style))
        , m_colour(colour)
    {
    }

    std::optional<ScreenRecordingError> startError;
    int starts = 0;
    int stops = 0;

    QCoro::Task<void> start() override
    {
        ++starts;
        if (startError) {
            throw *startError;
        }
        m_running = true;
        co_return;
    }
    void stop() override
    {
        if (m_running) {
            ++stops;
        }
        m_running = false;
    }
    bool isRunning() const override { return m_running; }
    void setStyle(const FacecamStyle &style) override
    {
        const std::lock_guard lock(m_mutex);
        m_style = style;
    }
    FacecamStyle style() const
    {
        const std::lock_guard lock(m_mutex);
        return m_style;
    }
    QImage makePipImage(const QSizeF &frameSize) override
    {
        const FacecamStyle style = this->style();
        if (!m_running || !style.isVisible) {
            return {};
        }
        const int side = int(std::ceil(std::min(frameSize.width(), frameSize.height()) * style.sizeFraction));
        QImage image(side, side, QImage::Format_ARGB32_Premultiplied);
        image.fill(m_colour);
        return image;
    }
    std::shared_ptr<platform::CameraCaptureSession> captureSession() const override { return nullptr; }

private:
    mutable std::mutex m_mutex;
    FacecamStyle m_style;
    QColor m_colour;
    std::atomic<bool> m_running{false};
};

} // namespace kestrik::test
