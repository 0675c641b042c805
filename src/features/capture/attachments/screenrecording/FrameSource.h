#pragma once

#include "features/capture/attachments/screenrecording/VideoSample.h"

#include <QString>

#include <functional>
#include <optional>

namespace kestrik {

// The capture of the recorded content: delivers frames while started. Made opened by the
// recording backend; its calls block briefly and run off the main thread.
class FrameSource
{
public:
    // Called on the source's own thread for every frame.
    using Handler = std::function<void(VideoSample)>;

    virtual ~FrameSource() = default;

    // Starts delivering frames to `handler`; gives the reason when it cannot.
    virtual std::optional<QString> startCapture(Handler handler) = 0;
    // Stops delivering; once it returns, the handler is not called again. Gives the reason
    // when the capture could not be stopped cleanly.
    virtual std::optional<QString> stopCapture() = 0;
};

} // namespace kestrik
