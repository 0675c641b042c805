#pragma once

#include "features/capture/attachments/screenrecording/CaptureSource.h"
#include "features/capture/attachments/screenrecording/RecordingBackend.h"
#include "platform/recording/ReaderThread.h"

#include <mutex>
#include <optional>

struct AVFormatContext;

namespace kestrik::platform {

// The default microphone of the sound server (PulseAudio, or PipeWire's PulseAudio
// service) through the media libraries, read on a thread of its own from the moment the
// device opens: sound taken before the capture starts is let go as it comes, so none waits in
// the server to be taken later for new, and the first buffer after the start comes at once.
// Buffers are stamped on the steady clock by their sample count, corrected both ways against
// their arrivals (see MicrophoneTimeline). Stopping closes the device, so a pause never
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
    void startReading(AVFormatContext *input);
    void run();

    AVFormatContext *m_input = nullptr;
    AudioFormat m_format;
    std::mutex m_handlerMutex;
    Handler m_handler;
    ReaderThread m_reader;
};

} // namespace kestrik::platform
