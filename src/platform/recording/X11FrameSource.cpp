#include "platform/recording/X11FrameSource.h"

#include "platform/recording/FfmpegError.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavdevice/avdevice.h>
#include <libavformat/avformat.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <cmath>

namespace kestrik::platform {

namespace {

using Clock = std::chrono::steady_clock;

AVDictionary *grabOptions(const CaptureContent &content, const CaptureStreamConfiguration &configuration)
{
    AVDictionary *options = nullptr;
    const auto perSecond = std::chrono::microseconds(std::chrono::seconds(1)).count()
                           / std::max<std::int64_t>(configuration.minimumFrameInterval.count(), 1);
    av_dict_set(&options, "framerate", QByteArray::number(qint64(perSecond)).constData(), 0);
    av_dict_set(&options, "draw_mouse", configuration.showsCursor ? "1" : "0", 0);
    const double scale = content.pointPixelScale;
    const QRectF &rect = content.contentRect;
    av_dict_set(&options, "grab_x", QByteArray::number(qint64(std::lround(rect.x() * scale))).constData(), 0);
    av_dict_set(&options, "grab_y", QByteArray::number(qint64(std::lround(rect.y() * scale))).constData(), 0);
    const auto width = std::max<qint64>(qint64(std::floor(rect.width() * scale)), 1);
    const auto height = std::max<qint64>(qint64(std::floor(rect.height() * scale)), 1);
    av_dict_set(&options, "video_size", (QByteArray::number(width) + 'x' + QByteArray::number(height)).constData(), 0);
    return options;
}

bool isDirectFormat(int format)
{
    return format == AV_PIX_FMT_BGR0 || format == AV_PIX_FMT_BGRA;
}

void freePacket(void *packet)
{
    auto *p = static_cast<AVPacket *>(packet);
    av_packet_free(&p);
}

constexpr quint32 opaque = 0xff000000U;

// Where the part of a window on the screen lies in a frame that shows the whole window
// scaled to its size: each edge of the part scaled as the whole window is, to the nearest
// pixel, so that the window's content keeps its place in the frame while the part grows or
// shrinks with a drag.
QRect placeInFrame(const QRect &part, const QSize &window, const QSize &frame)
{
    const auto scaled = [](int at, int from, int to) { return int((qint64(at) * to + from / 2) / from); };
    const int left = scaled(part.x(), window.width(), frame.width());
    const int top = scaled(part.y(), window.height(), frame.height());
    const int right = scaled(part.x() + part.width(), window.width(), frame.width());
    const int bottom = scaled(part.y() + part.height(), window.height(), frame.height());
    return QRect(left, top, right - left, bottom - top).intersected(QRect(QPoint(0, 0), frame));
}

// Paints all of a frame black but `keep`: a frame used before holds an older picture there.
void paintBlackAround(QImage &frame, const QRect &keep)
{
    for (int y = 0; y < frame.height(); ++y) {
        auto *line = reinterpret_cast<quint32 *>(frame.scanLine(y));
        if (y < keep.top() || y > keep.bottom() || keep.isEmpty()) {
            std::fill_n(line, frame.width(), opaque);
        } else {
            std::fill_n(line, keep.left(), opaque);
            std::fill(line + keep.x() + keep.width(), line + frame.width(), opaque);
        }
    }
}

// The fourth byte of the server's pixels is padding of no set value, which would become the
// frame's alpha: the frame's pixels in `area` are made opaque.
void makeOpaque(QImage &frame, const QRect &area)
{
    for (int y = area.top(); y <= area.bottom(); ++y) {
        auto *line = reinterpret_cast<quint32 *>(frame.scanLine(y)) + area.x();
        for (int x = 0; x < area.width(); ++x) {
            line[x] |= opaque;
        }
    }
}

} // namespace

Opened<FrameSource> X11FrameSource::open(const QString &display, const CaptureContent &content,
                                         const CaptureStreamConfiguration &configuration)
{
    if (display.isEmpty()) {
        return Opened<FrameSource>::failure(QStringLiteral("Screen recording needs an X11 session."));
    }
    if (!av_find_input_format("x11grab")) {
        return Opened<FrameSource>::failure(QStringLiteral("This system's media libraries cannot capture the screen."));
    }
    if (content.kind == CaptureContent::Kind::window && content.windowID) {
        // A window is grabbed frame by frame where it then stands: a grabber opened on one
        // part of it would be refused as soon as the window is dragged across the screen's edge.
        auto window = std::make_unique<X11WindowGrabber>(display, std::uint32_t(*content.windowID),
                                                         configuration.showsCursor);
        if (window->placement().state == X11WindowPlacement::Placement::State::gone) {
            return Opened<FrameSource>::failure(QStringLiteral("Couldn't capture the window: it was closed."));
        }
        if (!window->canGrab()) {
            return Opened<FrameSource>::failure(
                QStringLiteral("Couldn't capture the window: its colours come in a form that can't be recorded."));
        }
        // The first picture sets up the memory shared with the X server: taken now, it does
        // not hold up the recording's first frame.
        (void)window->grab();
        return Opened<FrameSource>::success(
            std::unique_ptr<X11FrameSource>(new X11FrameSource(configuration, nullptr, std::move(window))));
    }
    QString error;
    AVFormatContext *input = openGrabber(display, content, configuration, &error);
    if (!input) {
        return Opened<FrameSource>::failure(error.isEmpty() ? QStringLiteral("Couldn't capture the screen.")
                                                            : QStringLiteral("Couldn't capture the screen: %1.").arg(error));
    }
    // The grabber's first picture costs it a shared buffer with the X server, which on a
    // busy machine takes a good part of a second: taken now, it does not hold up the
    // recording's first frame.
    AVPacket *first = av_packet_alloc();
    av_read_frame(input, first);
    av_packet_free(&first);
    return Opened<FrameSource>::success(std::unique_ptr<X11FrameSource>(new X11FrameSource(configuration, input, nullptr)));
}

X11FrameSource::X11FrameSource(const CaptureStreamConfiguration &configuration, AVFormatContext *input,
                               std::unique_ptr<X11WindowGrabber> window)
    : m_input(input)
    , m_window(std::move(window))
    , m_outputSize(configuration.frameSize)
    , m_interval(configuration.minimumFrameInterval)
{
    if (m_input) {
        const AVCodecParameters *parameters = m_input->streams[0]->codecpar;
        m_inputSize = QSize(parameters->width, parameters->height);
        m_inputFormat = parameters->format;
    }
}

X11FrameSource::~X11FrameSource()
{
    stopCapture();
    sws_freeContext(m_scaler);
    avformat_close_input(&m_input);
}

AVFormatContext *X11FrameSource::openGrabber(const QString &display, const CaptureContent &content,
                                             const CaptureStreamConfiguration &configuration, QString *error)
{
    AVDictionary *options = grabOptions(content, configuration);
    AVFormatContext *input = nullptr;
    const int status =
        avformat_open_input(&input, display.toLocal8Bit().constData(), av_find_input_format("x11grab"), &options);
    av_dict_free(&options);
    if (status < 0) {
        *error = ffmpegErrorText(status);
        return nullptr;
    }
    if (input->nb_streams < 1) {
        avformat_close_input(&input);
        return nullptr;
    }
    return input;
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

        if (m_window) {
            if (!grabWindow()) {
                endStream();
                return;
            }
            continue;
        }
        AVPacket *packet = av_packet_alloc();
        const int status = av_read_frame(m_input, packet);
        const auto capturedAt = Clock::now();
        if (status == AVERROR(EAGAIN)) {
            av_packet_free(&packet);
            continue;
        }
        if (status < 0) {
            // The display went away.
            av_packet_free(&packet);
            endStream();
            return;
        }
        VideoSample sample = makeSample(packet, capturedAt);
        if (!sample.image.isNull()) {
            m_handler(std::move(sample));
        }
    }
}

bool X11FrameSource::grabWindow()
{
    const X11WindowGrabber::Grab grab = m_window->grab();
    const auto capturedAt = Clock::now();
    if (grab.state == X11WindowPlacement::Placement::State::gone) {
        return false;
    }
    if (grab.picture.isNull()) {
        // A hidden window: the movie keeps its last frame until it shows again.
        return true;
    }
    VideoSample sample;
    sample.presentationTime = std::chrono::duration_cast<std::chrono::microseconds>(capturedAt.time_since_epoch());
    // All of the window on the screen at the frame's size: the server's picture is the frame.
    const bool whole = grab.visible.size() == grab.windowSize && grab.picture.size() == m_outputSize;
    sample.image = whole ? grab.picture : windowFrame(grab);
    if (!sample.image.isNull()) {
        m_handler(std::move(sample));
    }
    return true;
}

void X11FrameSource::endStream()
{
    VideoSample end;
    end.status = VideoSample::Status::stopped;
    end.presentationTime = std::chrono::duration_cast<std::chrono::microseconds>(Clock::now().time_since_epoch());
    m_handler(std::move(end));
}

VideoSample X11FrameSource::makeSample(AVPacket *packet, Clock::time_point capturedAt)
{
    VideoSample sample;
    sample.presentationTime = std::chrono::duration_cast<std::chrono::microseconds>(capturedAt.time_since_epoch());
    const int height = m_inputSize.height();
    const int stride = height > 0 ? packet->size / height : 0;
    const bool directFormat = isDirectFormat(m_inputFormat) && stride >= m_inputSize.width() * 4;
    if (directFormat && m_inputSize == m_outputSize) {
        // The packet's pixels become the frame; the packet goes when the last copy of the
        // image does.
        sample.image = QImage(packet->data, m_inputSize.width(), height, stride, QImage::Format_RGB32, freePacket, packet);
        return sample;
    }
    sample.image = scaledImage(packet->data, stride, m_inputSize, m_inputFormat);
    av_packet_free(&packet);
    return sample;
}

QImage *X11FrameSource::spareFrame()
{
    // A frame is free again once the movie has let go of it.
    for (QImage &buffer : m_scaledPool) {
        if (buffer.isNull() || buffer.size() != m_outputSize) {
            buffer = QImage(m_outputSize, QImage::Format_RGB32);
        }
        // Out of memory, the frame is null and never free.
        if (buffer.isDetached()) {
            return &buffer;
        }
    }
    return nullptr;
}

QImage X11FrameSource::scaledImage(const uchar *pixels, int stride, const QSize &size, int format)
{
    if (size.isEmpty() || m_outputSize.isEmpty()) {
        return {};
    }
    QImage *target = spareFrame();
    if (!target) {
        return {};
    }
    m_scaler = sws_getCachedContext(m_scaler, size.width(), size.height(), AVPixelFormat(format), m_outputSize.width(),
                                    m_outputSize.height(), AV_PIX_FMT_BGRA, SWS_AREA, nullptr, nullptr, nullptr);
    if (!m_scaler) {
        return {};
    }
    const uint8_t *sourcePlanes[4] = {pixels, nullptr, nullptr, nullptr};
    const int sourceStrides[4] = {stride, 0, 0, 0};
    uint8_t *targetPlanes[4] = {target->bits(), nullptr, nullptr, nullptr};
    const int targetStrides[4] = {int(target->bytesPerLine()), 0, 0, 0};
    sws_scale(m_scaler, sourcePlanes, sourceStrides, 0, size.height(), targetPlanes, targetStrides);
    return *target;
}

QImage X11FrameSource::windowFrame(const X11WindowGrabber::Grab &grab)
{
    const QImage &picture = grab.picture;
    if (grab.windowSize.isEmpty() || m_outputSize.isEmpty() || picture.format() != QImage::Format_RGB32) {
        return {};
    }
    QImage *frame = spareFrame();
    if (!frame) {
        return {};
    }
    // Only the part on the screen is scaled, straight to its place; no picture of the whole
    // window is ever made.
    const QRect place = placeInFrame(grab.visible, grab.windowSize, m_outputSize);
    paintBlackAround(*frame, place);
    if (place.isEmpty()) {
        return *frame;
    }
    const int frameStride = int(frame->bytesPerLine());
    uchar *target = frame->bits() + qsizetype(place.y()) * frameStride + qsizetype(place.x()) * 4;
    if (place.size() == picture.size()) {
        for (int y = 0; y < place.height(); ++y) {
            const auto *from = reinterpret_cast<const quint32 *>(picture.constScanLine(y));
            auto *to = reinterpret_cast<quint32 *>(target + qsizetype(y) * frameStride);
            for (int x = 0; x < place.width(); ++x) {
                to[x] = from[x] | opaque;
            }
        }
        return *frame;
    }
    // The scaler reads the pixels as four plain bytes: told that the fourth is padding, it
    // would first copy the whole picture to set it.
    m_scaler = sws_getCachedContext(m_scaler, picture.width(), picture.height(), AV_PIX_FMT_BGRA, place.width(),
                                    place.height(), AV_PIX_FMT_BGRA, SWS_AREA, nullptr, nullptr, nullptr);
    if (!m_scaler) {
        return {};
    }
    const uint8_t *sourcePlanes[4] = {picture.constBits(), nullptr, nullptr, nullptr};
    const int sourceStrides[4] = {int(picture.bytesPerLine()), 0, 0, 0};
    uint8_t *targetPlanes[4] = {target, nullptr, nullptr, nullptr};
    const int targetStrides[4] = {frameStride, 0, 0, 0};
    sws_scale(m_scaler, sourcePlanes, sourceStrides, 0, picture.height(), targetPlanes, targetStrides);
    makeOpaque(*frame, place);
    return *frame;
}

} // namespace kestrik::platform
