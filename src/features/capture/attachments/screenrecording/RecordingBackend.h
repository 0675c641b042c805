#pragma once

#include "features/capture/attachments/screenrecording/CaptureSource.h"
#include "features/capture/attachments/screenrecording/CaptureContent.h"
#include "features/capture/attachments/screenrecording/CaptureStreamConfiguration.h"
#include "features/capture/attachments/screenrecording/MovieSink.h"

#include <QObject>
#include <QString>

#include <memory>
#include <optional>

namespace kestrik {

// A device or file that could be opened, or the reason it could not.
template<class T>
struct Opened
{
    std::unique_ptr<T> value;
    QString error;

    static Opened success(std::unique_ptr<T> value) { return {std::move(value), {}}; }
    static Opened failure(QString error) { return {nullptr, std::move(error)}; }
};

// The desktop's capture and encoding facilities behind a recording: the screen, the
// microphone and the movie file. The real one lives in a module that is loaded when the
// first recording starts (see RecordingBackendLoader), so the app's start never pays for
// the media libraries. Its calls may block briefly; callers keep them off the main thread.
class RecordingBackend
{
public:
    virtual ~RecordingBackend() = default;

    // Why the screen cannot be captured in this session at all, or none when it can.
    [[nodiscard]] virtual std::optional<QString> screenCaptureUnavailableReason() const = 0;
    // A source of `content` delivering frames of the configured size.
    virtual Opened<FrameSource> openFrameSource(const CaptureContent &content,
                                                const CaptureStreamConfiguration &configuration) = 0;
    // The user's default microphone, opened.
    virtual Opened<AudioSource> openMicrophone() = 0;
    // A movie written to `filePath`.
    virtual Opened<MovieSink> makeMovieSink(const QString &filePath) = 0;
};

} // namespace kestrik

#define KestrikRecordingBackend_iid "app.kestrikbar.RecordingBackend/1"
Q_DECLARE_INTERFACE(kestrik::RecordingBackend, KestrikRecordingBackend_iid)
