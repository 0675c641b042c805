#pragma once

#include "features/capture/attachments/screenrecording/RecordingBackend.h"

#include <QObject>

namespace kestrik::platform {

// The recording module's entry: the X11 screen grabber, the sound server's microphone and
// the H.264 movie writer of the media libraries.
class FfmpegRecordingBackend final : public QObject, public RecordingBackend
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID "app.kestrikbar.RecordingBackend/1")
    Q_INTERFACES(kestrik::RecordingBackend)

public:
    FfmpegRecordingBackend();

    [[nodiscard]] std::optional<QString> screenCaptureUnavailableReason() const override;
    Opened<FrameSource> openFrameSource(const CaptureContent &content,
                                        const CaptureStreamConfiguration &configuration) override;
    Opened<AudioSource> openMicrophone() override;
    Opened<MovieSink> makeMovieSink(const QString &filePath) override;
};

} // namespace kestrik::platform
