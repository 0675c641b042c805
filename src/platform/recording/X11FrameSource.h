#pragma once

#include "features/capture/attachments/screenrecording/CaptureContent.h"
#include "features/capture/attachments/screenrecording/CaptureStreamConfiguration.h"
#include "features/capture/attachments/screenrecording/CaptureSource.h"
#include "features/capture/attachments/screenrecording/RecordingBackend.h"
#include "platform/recording/ReaderThread.h"
#include "platform/recording/X11WindowGrabber.h"

#include <QImage>
#include <QSize>

#include <array>
#include <chrono>
#include <memory>

struct AVFormatContext;
struct AVPacket;
struct SwsContext;

namespace kestrik::platform {

// Captures a screen, a region or one window of an X11 display (with the pointer drawn in
// when asked), at most at the configured frame rate, on a thread of its own. A screen or a
// region comes through the media libraries' X11 grabber, and its frames are handed on without
// a copy when they already have the configured size; larger content is scaled down to it. A
// window is followed wherever it goes, frame by frame, even while it is dragged: the part of
// it on the screen is grabbed and the rest of its frame left black, and while it is hidden no
// frame comes. When the content is gone for good (its window closed), a last sample with the
// status stopped says so.
class X11FrameSource final : public FrameSource
{
public:
    static Opened<FrameSource> open(const QString &display, const CaptureContent &content,
                                    const CaptureStreamConfiguration &configuration);
    ~X11FrameSource() override;

    std::optional<QString> startCapture(Handler handler) override;
    std::optional<QString> stopCapture() override;

private:
    X11FrameSource(const CaptureStreamConfiguration &configuration, AVFormatContext *input,
                   std::unique_ptr<X11WindowGrabber> window);
    static AVFormatContext *openGrabber(const QString &display, const CaptureContent &content,
                                        const CaptureStreamConfiguration &configuration, QString *error);
    void run();
    // One frame of the window; false once the window is gone.
    [[nodiscard]] bool grabWindow();
    void endStream();
    VideoSample makeSample(AVPacket *packet, std::chrono::steady_clock::time_point capturedAt);
    QImage scaledImage(const uchar *pixels, int stride, const QSize &size, int format);
    // The frame of a window from the picture of its part on the screen: that part scaled to
    // its place in the frame, the rest black.
    QImage windowFrame(const X11WindowGrabber::Grab &grab);
    [[nodiscard]] QImage *spareFrame();

    // A screen or a region: the media libraries' grabber. A window: our own.
    AVFormatContext *m_input = nullptr;
    const std::unique_ptr<X11WindowGrabber> m_window;
    const QSize m_outputSize;
    const std::chrono::microseconds m_interval;
    QSize m_inputSize;
    int m_inputFormat = -1;
    SwsContext *m_scaler = nullptr;
    std::array<QImage, 3> m_scaledPool;

    Handler m_handler;
    ReaderThread m_reader;
};

} // namespace kestrik::platform
