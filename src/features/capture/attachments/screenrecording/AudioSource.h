#pragma once

#include "features/capture/attachments/screenrecording/AudioSample.h"

#include <QString>

#include <functional>
#include <optional>

namespace kestrik {

// The microphone of a recording: delivers sound buffers while started, stamped on the
// same clock as the frames. Made opened by the recording backend; its calls block briefly
// and run off the main thread.
class AudioSource
{
public:
    // Called on the source's own thread for every buffer.
    using Handler = std::function<void(AudioSample)>;

    virtual ~AudioSource() = default;

    virtual std::optional<QString> startCapture(Handler handler) = 0;
    // Once it returns, the handler is not called again.
    virtual std::optional<QString> stopCapture() = 0;
};

} // namespace kestrik
