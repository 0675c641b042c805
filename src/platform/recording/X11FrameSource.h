#pragma once

#include "features/capture/attachments/screenrecording/CaptureContent.h"
#include "features/capture/attachments/screenrecording/CaptureStreamConfiguration.h"
#include "features/capture/attachments/screenrecording/CaptureSource.h"
#include "features/capture/attachments/screenrecording/RecordingBackend.h"
#include "platform/recording/ReaderThread.h"

#include <QImage>
#include <QSize>

#include <array>
#include <chrono>

struct AVFormatContext;
struct AVPacket;
struct SwsContext;

namespace kestrik::platform {

// Captures a screen, a region or one window of an X11 display through the media
// libraries' X11 grabber (with the pointer drawn in when asked), at most at the configured
// frame rate, on a thread of its own. Frames are handed on without a copy when they already
// have the configured size; larger content is scaled down to it.
class X11FrameSource final : public FrameSource
{
public:
    static Opened<FrameSource> open(const QString &display, const CaptureContent &content,
                                    const CaptureStreamConfiguration &configuration);
    ~X11FrameSource() override;

    std::optional<QString> startCapture(Handler handler) override;
    std::optional<QString> stopCapture() override;

private:
    X11FrameSource(AVFormatContext *input, const CaptureStreamConfiguration &configuration);
    void run();
    VideoSample makeSample(AVPacket *packet, std::chrono::steady_clock::time_point capturedAt);
    QImage scaledImage(const AVPacket &packet);

    AVFormatContext *m_input;
    const QSize m_outputSize;
    const std::chrono::microseconds m_interval;
    QSize m_inputSize;
    int m_inputFormat;
    SwsContext *m_scaler = nullptr;
    std::array<QImage, 3> m_scaledPool;

    Handler m_handler;
    ReaderThread m_reader;
};

} // namespace kestrik::platform
