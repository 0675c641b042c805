#pragma once

#include "features/capture/attachments/screenrecording/CaptureSource.h"
#include "features/capture/attachments/screenrecording/RecordingBackend.h"
#include "platform/recording/ReaderThread.h"

#include <optional>

struct AVFormatContext;

namespace kestrik::platform {

// The default microphone of the sound server (PulseAudio, or PipeWire's PulseAudio
// service) through the media libraries, read on a thread of its own. Buffers are stamped on
// the steady clock: the first one by its arrival, every later one by the count of samples
// since, so that the sound runs without gaps. Stopping closes the device, so a pause never
// delivers stale sound on resume.
class PulseMicrophoneSource final : public AudioSource
{
public:
    static Opened<AudioSource> open();
    ~PulseMicrophoneSource() override;

    std::optional<QString> startCapture(Handler handler) override;
    std::optional<QString> stopCapture() override;

private:
    explicit PulseMicrophoneSource(AVFormatContext *input);
    static AVFormatContext *openDevice(QString *error);
    void run();

    AVFormatContext *m_input;
    AudioFormat m_format;
    Handler m_handler;
    ReaderThread m_reader;
};

} // namespace kestrik::platform
