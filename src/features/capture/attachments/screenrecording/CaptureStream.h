#pragma once

#include "features/capture/attachments/screenrecording/CaptureSource.h"

#include <QString>

#include <memory>
#include <mutex>
#include <optional>

namespace kestrik {

// The running capture of one recording: the content's frames and, when the microphone is
// recorded, its sound, started and stopped together (a pause stops both). Its calls block
// briefly and may come from any thread, one at a time.
class CaptureStream
{
public:
    CaptureStream(std::unique_ptr<FrameSource> frames, std::unique_ptr<AudioSource> microphone,
                  FrameSource::Handler frameHandler, AudioSource::Handler audioHandler);
    ~CaptureStream();

    // Gives the reason when the capture cannot start; nothing when it already runs.
    std::optional<QString> startCapture();
    // Once it returns, no handler is called until the next start. Stopping a stopped
    // capture does nothing.
    std::optional<QString> stopCapture();

private:
    std::mutex m_mutex;
    const std::unique_ptr<FrameSource> m_frames;
    const std::unique_ptr<AudioSource> m_microphone;
    const FrameSource::Handler m_frameHandler;
    const AudioSource::Handler m_audioHandler;
    bool m_running = false;
};

} // namespace kestrik
