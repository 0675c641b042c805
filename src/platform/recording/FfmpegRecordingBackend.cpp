#include "platform/recording/FfmpegRecordingBackend.h"

#include "platform/recording/FfmpegMovieSink.h"
#include "platform/recording/PulseMicrophoneSource.h"
#include "platform/recording/X11FrameSource.h"

extern "C" {
#include <libavdevice/avdevice.h>
#include <libavutil/log.h>
}

namespace kestrik::platform {

namespace {

// The X11 display the app runs on.
QString x11Display()
{
    return QString::fromLocal8Bit(qgetenv("DISPLAY"));
}

} // namespace

FfmpegRecordingBackend::FfmpegRecordingBackend()
{
    avdevice_register_all();
    // The libraries' progress chatter (encoder statistics and the like) stays out of the
    // terminal; their errors reach the user through our own texts.
    av_log_set_level(AV_LOG_ERROR);
}

std::optional<QString> FfmpegRecordingBackend::screenCaptureUnavailableReason() const
{
    if (x11Display().isEmpty()) {
        return QStringLiteral("Screen recording needs an X11 session.");
    }
    return std::nullopt;
}

Opened<FrameSource> FfmpegRecordingBackend::openFrameSource(const CaptureContent &content,
                                                            const CaptureStreamConfiguration &configuration)
{
    return X11FrameSource::open(x11Display(), content, configuration);
}

Opened<AudioSource> FfmpegRecordingBackend::openMicrophone()
{
    return PulseMicrophoneSource::open();
}

Opened<MovieSink> FfmpegRecordingBackend::makeMovieSink(const QString &filePath)
{
    return FfmpegMovieSink::create(filePath);
}

} // namespace kestrik::platform
