#include "platform/recording/X11FrameSource.h"

#include "platform/recording/FfmpegError.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavdevice/avdevice.h>
#include <libavformat/avformat.h>
#include <libswscale/swscale.h>
}

#include <cmath>

namespace kestrik::platform {

namespace {

AVDictionary *grabOptions(const CaptureContent &content, const CaptureStreamConfiguration &configuration)
{
    AVDictionary *options = nullptr;
    const auto perSecond = std::chrono::microseconds(std::chrono::seconds(1)).count()
                           / std::max<std::int64_t>(configuration.minimumFrameInterval.count(), 1);
    av_dict_set(&options, "framerate", QByteArray::number(qint64(perSecond)).constData(), 0);
    av_dict_set(&options, "draw_mouse", configuration.showsCursor ? "1" : "0", 0);
    if (content.kind == CaptureContent::Kind::window && content.windowID) {
        // The grabber follows the window and takes its size.
        av_dict_set(&options, "window_id", QByteArray::number(qulonglong(*content.windowID)).constData(), 0);
        return options;
    }
    const double scale = content.pointPixelScale;
    const QRectF &rect = content.contentRect;
    const auto x = qint64(std::lround(rect.x() * scale));
    const auto y = qint64(std::lround(rect.y() * scale));
    const auto width = std::max<qint64>(qint64(std::floor(rect.width() * scale)), 1);
    const auto height = std::max<qint64>(qint64(std::floor(rect.height() * scale)), 1);
    av_dict_set(&options, "grab_x", QByteArray::number(x).constData(), 0);
    av_dict_set(&options, "grab_y", QByteArray::number(y).constData(), 0);
    av_dict_set(&options, "video_size", (QByteArray::number(width) + 'x' + QByteArray::number(height)).constData(), 0);
    return options;
}

void freePacket(void *packet)
{
    auto *p = static_cast<AVPacket *>(packet);
    av_packet_free(&p);
}

} // namespace

Opened<FrameSource> X11FrameSource::open(const QString &display, const CaptureContent &content,
                                         const CaptureStreamConfiguration &configuration)
{
    if (display.isEmpty()) {
        return Opened<FrameSource>::failure(QStringLiteral("Screen recording needs an X11 session."));
    }
    const AVInputFormat *grabber = av_find_input_format("x11grab");
    if (!grabber) {
        return Opened<FrameSource>::failure(QStringLiteral("This system's media libraries cannot capture the screen."));
    }
    AVDictionary *options = grabOptions(content, configuration);
    AVFormatContext *input = nullptr;
    const int status = avformat_open_input(&input, display.toLocal8Bit().constData(), grabber, &options);
    av_dict_free(&options);
    if (status < 0) {
        return Opened<FrameSource>::failure(QStringLiteral("Couldn't capture the screen: %1.").arg(ffmpegErrorText(status)));
    }
    if (input->nb_streams < 1) {
        avformat_close_input(&input);
        return Opened<FrameSource>::failure(QStringLiteral("Couldn't capture the screen."));
    }
    return Opened<FrameSource>::success(std::unique_ptr<FrameSource>(new X11FrameSource(input, configuration)));
}

X11FrameSource::X11FrameSource(AVFormatContext *input, const CaptureStreamConfiguration &configuration)
    : m_input(input)
    , m_outputSize(configuration.frameSize)
    , m_interval(configuration.minimumFrameInterval)
{
    const AVCodecParameters *parameters = input->streams[0]->codecpar;
    m_inputSize = QSize(parameters->width, parameters->height);
    m_inputFormat = parameters->format;
}

X11FrameSource::~X11FrameSource()
{
    stopCapture();
    sws_freeContext(m_scaler);
    avformat_close_input(&m_input);
}

std::optional<QString> X11FrameSource::startCapture(Handler handler)
{
    if (!m_reader.isRunning()) {
        m_handler = std::move(handler);
        m_reader.start([this] { run(); });
    }
    return std::nullopt;
}

std::optional<QString> X11FrameSource::stopCapture()
{
    m_reader.stop();
    return std::nullopt;
}

void X11FrameSource::run()
{
    using Clock = std::chrono::steady_clock;
    // The grabber keeps its own frame clock, which falls behind across a pause and would
    // then deliver a burst; pacing here keeps the rate steady.
    auto next = Clock::now();
    while (!m_reader.stopRequested()) {
        const auto now = Clock::now();
        if (next > now) {
            std::this_thread::sleep_until(next);
        } else if (now - next > m_interval) {
            next = now;
        }
        next += m_interval;

        AVPacket *packet = av_packet_alloc();
        const int status = av_read_frame(m_input, packet);
        const auto capturedAt = Clock::now();
        if (status == AVERROR(EAGAIN)) {
            av_packet_free(&packet);
            continue;
        }
        if (status < 0) {
            // The content is gone (its window closed or unmapped): the stream ends.
            av_packet_free(&packet);
            return;
        }
        VideoSample sample = makeSample(packet, capturedAt);
        if (!sample.image.isNull()) {
            m_handler(std::move(sample));
        }
    }
}

VideoSample X11FrameSource::makeSample(AVPacket *packet, std::chrono::steady_clock::time_point capturedAt)
{
    VideoSample sample;
    sample.presentationTime = std::chrono::duration_cast<std::chrono::microseconds>(capturedAt.time_since_epoch());
    const int height = m_inputSize.height();
    const qsizetype stride = height > 0 ? packet->size / height : 0;
    const bool directFormat = m_inputFormat == AV_PIX_FMT_BGR0 || m_inputFormat == AV_PIX_FMT_BGRA;
    if (directFormat && m_inputSize == m_outputSize && stride >= qsizetype(m_inputSize.width()) * 4) {
        // The packet's pixels become the frame; the packet goes when the last copy of the
        // image does.
        sample.image = QImage(packet->data, m_inputSize.width(), height, stride, QImage::Format_RGB32, freePacket, packet);
        return sample;
    }
    sample.image = scaledImage(*packet);
    av_packet_free(&packet);
    return sample;
}

QImage X11FrameSource::scaledImage(const AVPacket &packet)
{
    const int height = m_inputSize.height();
    if (height <= 0 || m_outputSize.isEmpty()) {
        return {};
    }
    QImage *target = nullptr;
    for (QImage &buffer : m_scaledPool) {
        if (buffer.isNull() || buffer.size() != m_outputSize) {
            buffer = QImage(m_outputSize, QImage::Format_RGB32);
        }
        if (buffer.isDetached()) {
            target = &buffer;
            break;
        }
    }
    if (!target || target->isNull()) {
        return {};
    }
    m_scaler = sws_getCachedContext(m_scaler, m_inputSize.width(), height, AVPixelFormat(m_inputFormat),
                                    m_outputSize.width(), m_outputSize.height(), AV_PIX_FMT_BGRA, SWS_AREA, nullptr,
                                    nullptr, nullptr);
    if (!m_scaler) {
        return {};
    }
    const uint8_t *sourcePlanes[4] = {packet.data, nullptr, nullptr, nullptr};
    const int sourceStrides[4] = {packet.size / height, 0, 0, 0};
    uint8_t *targetPlanes[4] = {target->bits(), nullptr, nullptr, nullptr};
    const int targetStrides[4] = {int(target->bytesPerLine()), 0, 0, 0};
    sws_scale(m_scaler, sourcePlanes, sourceStrides, 0, height, targetPlanes, targetStrides);
    return *target;
}

} // namespace kestrik::platform
