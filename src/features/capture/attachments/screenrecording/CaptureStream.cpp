/*
 * Starts and stops a recording's frame source and its optional microphone as one unit. m_running,
 * guarded by the mutex, is true only after both have started, which makes repeated starts and
 * stops harmless. The handlers are kept and copied into the sources at each start, so capture can
 * resume after a pause.
 */
#include "features/capture/attachments/screenrecording/CaptureStream.h"

namespace kestrik {

CaptureStream::CaptureStream(std::unique_ptr<FrameSource> frames, std::unique_ptr<AudioSource> microphone,
                             FrameSource::Handler frameHandler, AudioSource::Handler audioHandler)
    : m_frames(std::move(frames))
    , m_microphone(std::move(microphone))
    , m_frameHandler(std::move(frameHandler))
    , m_audioHandler(std::move(audioHandler))
{
}

CaptureStream::~CaptureStream()
{
    stopCapture();
}

std::optional<QString> CaptureStream::startCapture()
{
    const std::lock_guard lock(m_mutex);
    if (m_running) {
        return std::nullopt;
    }
    if (auto error = m_frames->startCapture(m_frameHandler)) {
        return error;
    }
    if (m_microphone) {
        if (auto error = m_microphone->startCapture(m_audioHandler)) {
            // Undoes the half-made start; the microphone's error is the one reported.
            m_frames->stopCapture();
            return error;
        }
    }
    m_running = true;
    return std::nullopt;
}

std::optional<QString> CaptureStream::stopCapture()
{
    const std::lock_guard lock(m_mutex);
    if (!m_running) {
        return std::nullopt;
    }
    m_running = false;
    // Both sources are stopped even if the first fails, and the frames' error takes precedence.
    auto frameError = m_frames->stopCapture();
    auto audioError = m_microphone ? m_microphone->stopCapture() : std::nullopt;
    return frameError ? frameError : audioError;
}

} // namespace kestrik
