#pragma once

#include "features/capture/attachments/screenrecording/CaptureContent.h"
#include "features/capture/attachments/screenrecording/CaptureStreamConfiguration.h"
#include "features/capture/attachments/screenrecording/CaptureSource.h"
#include "features/capture/attachments/screenrecording/RecordingBackend.h"
#include "platform/recording/ReaderThread.h"
#include "platform/recording/X11WindowPlacement.h"

#include <QImage>
#include <QRect>
#include <QSize>

#include <array>
#include <chrono>
#include <memory>

struct AVFormatContext;
struct AVPacket;
struct SwsContext;

namespace kestrik::platform {

// Captures a screen, a region or one window of an X11 display through the media
// libraries' X11 grabber (with the pointer drawn in when asked), at most at the configured
// frame rate, on a thread of its own. Frames are handed on without a copy when they already
// have the configured size; larger content is scaled down to it. A window is followed
// wherever it goes: the part of it on the screen is grabbed and the rest of its frame left
// black, and while it is hidden no frame comes. When the content is gone for good (its
// window closed), a last sample with the status stopped says so.
class X11FrameSource final : public FrameSource
{
public:
    static Opened<FrameSource> open(const QString &display, const CaptureContent &content,
                                    const CaptureStreamConfiguration &configuration);
    ~X11FrameSource() override;

    std::optional<QString> startCapture(Handler handler) override;
    std::optional<QString> stopCapture() override;

private:
    X11FrameSource(QString display, const CaptureContent &content, const CaptureStreamConfiguration &configuration,
                   std::unique_ptr<X11WindowPlacement> window);
    static AVFormatContext *openGrabber(const QString &display, const CaptureContent &content,
                                        const CaptureStreamConfiguration &configuration, const QRect &windowPart,
                                        QString *error);
    void useGrabber(AVFormatContext *input, const QRect &windowPart);
    void closeGrabber();
    [[nodiscard]] bool followWindow();
    void run();
    void endStream();
    VideoSample makeSample(AVPacket *packet, std::chrono::steady_clock::time_point capturedAt);
    QImage windowFrame(const AVPacket &packet) const;
    QImage scaledImage(const uchar *pixels, int stride, const QSize &size, int format);

    const QString m_display;
    const CaptureContent m_content;
    const CaptureStreamConfiguration m_configuration;
    const std::unique_ptr<X11WindowPlacement> m_window;
    AVFormatContext *m_input = nullptr;
    const QSize m_outputSize;
    const std::chrono::microseconds m_interval;
    QSize m_inputSize;
    int m_inputFormat = -1;
    // For a window: its size and the part of it that the grabber takes.
    QSize m_windowSize;
    QRect m_grabbedPart;
    SwsContext *m_scaler = nullptr;
    std::array<QImage, 3> m_scaledPool;

    Handler m_handler;
    ReaderThread m_reader;
};

} // namespace kestrik::platform
