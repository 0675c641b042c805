/*
 * Opens the sound server's default source through libavdevice and reads it on a ReaderThread,
 * which copies each packet into an AudioSample, stamps it and passes it to the current handler, or
 * drops it while there is none. With the reader already running, startCapture() only installs a
 * handler; after stopCapture() it also reopens the device. The mutex guards just the handler:
 * m_input and m_format change only while no reader runs.
 */
#include "platform/recording/PulseMicrophoneSource.h"

#include "platform/recording/FfmpegError.h"
#include "platform/recording/MicrophoneTimeline.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavdevice/avdevice.h>
#include <libavformat/avformat.h>
}

namespace kestrik::platform {

namespace {

// Relies on openDevice() having checked that stream 0 exists and has a positive rate and channel
// count.
AudioFormat formatOf(const AVFormatContext *input)
{
    const AVCodecParameters *parameters = input->streams[0]->codecpar;
    return {parameters->sample_rate, parameters->ch_layout.nb_channels};
}

} // namespace

AVFormatContext *PulseMicrophoneSource::openDevice(QString *error)
{
    const AVInputFormat *device = av_find_input_format("pulse");
    if (!device) {
        *error = QStringLiteral("This system's media libraries cannot record sound.");
        return nullptr;
    }
    AVDictionary *options = nullptr;
    av_dict_set(&options, "name", "KestrikBar", 0);
    av_dict_set(&options, "stream_name", "Screen recording", 0);
    // 20 ms buffers at 48 kHz stereo: short enough to follow the picture closely.
    av_dict_set(&options, "fragment_size", "3840", 0);
    AVFormatContext *input = nullptr;
    const int status = avformat_open_input(&input, "default", device, &options);
    av_dict_free(&options);
    if (status < 0) {
        *error = ffmpegErrorText(status);
        return nullptr;
    }
    const AVCodecParameters *parameters = input->nb_streams > 0 ? input->streams[0]->codecpar : nullptr;
    // run() passes the packet bytes on unconverted, so only 16-bit little-endian PCM is accepted.
    if (!parameters || parameters->codec_id != AV_CODEC_ID_PCM_S16LE || parameters->sample_rate <= 0
        || parameters->ch_layout.nb_channels <= 0) {
        avformat_close_input(&input);
        *error = QStringLiteral("The microphone delivers sound in a form that cannot be recorded.");
        return nullptr;
    }
    return input;
}

Opened<AudioSource> PulseMicrophoneSource::open()
{
    QString error;
    AVFormatContext *input = openDevice(&error);
    if (!input) {
        return Opened<AudioSource>::failure(error);
    }
    return Opened<AudioSource>::success(std::unique_ptr<AudioSource>(new PulseMicrophoneSource(input)));
}

PulseMicrophoneSource::PulseMicrophoneSource(AVFormatContext *input)
{
    startReading(input);
}

PulseMicrophoneSource::~PulseMicrophoneSource()
{
    stopCapture();
}

void PulseMicrophoneSource::startReading(AVFormatContext *input)
{
    // Both are set before the thread starts, because run() reads them without a lock.
    m_input = input;
    m_format = formatOf(input);
    m_reader.start([this] { run(); });
}

std::optional<QString> PulseMicrophoneSource::startCapture(Handler handler)
{
    {
        const std::lock_guard lock(m_handlerMutex);
        m_handler = std::move(handler);
    }
    if (!m_reader.isRunning()) {
        QString error;
        AVFormatContext *input = openDevice(&error);
        if (!input) {
            return QStringLiteral("Couldn't open the microphone: ") + error;
        }
        startReading(input);
    }
    return std::nullopt;
}

// Joins the reader, so the handler must not call this. The device is closed only after the join,
// since the loop may still be inside av_read_frame(). A repeated call, such as the destructor's,
// finds m_input null and closes nothing.
std::optional<QString> PulseMicrophoneSource::stopCapture()
{
    m_reader.stop();
    avformat_close_input(&m_input);
    const std::lock_guard lock(m_handlerMutex);
    m_handler = nullptr;
    return std::nullopt;
}

void PulseMicrophoneSource::run()
{
    MicrophoneTimeline timeline(m_format.sampleRate);
    AVPacket *packet = av_packet_alloc();
    while (!m_reader.stopRequested()) {
        if (av_read_frame(m_input, packet) < 0) {
            // The sound server went away: no more sound for this recording.
            break;
        }
        // Taken before the copy below, so that copying does not count as delay, and on the same
        // clock as the screen frames' stamps.
        const auto arrival =
            std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now().time_since_epoch());
        AudioSample sample;
        sample.format = m_format;
        sample.data = QByteArray(reinterpret_cast<const char *>(packet->data), packet->size);
        av_packet_unref(packet);
        const qsizetype frames = sample.frameCount();
        if (frames <= 0) {
            continue;
        }
        // Done even with no handler set, so the timeline has already followed the device when
        // capture starts.
        sample.presentationTime = timeline.place(arrival, frames);
        Handler handler;
        {
            const std::lock_guard lock(m_handlerMutex);
            // Copied so that the call below runs without the lock, and startCapture() need not
            // wait for it.
            handler = m_handler;
        }
        if (handler) {
            handler(std::move(sample));
        }
    }
    av_packet_free(&packet);
}

} // namespace kestrik::platform
