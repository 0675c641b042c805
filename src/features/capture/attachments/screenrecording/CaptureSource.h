#pragma once

#include "features/capture/attachments/screenrecording/AudioSample.h"
#include "features/capture/attachments/screenrecording/VideoSample.h"

#include <QString>

#include <functional>
#include <optional>

namespace kestrik {

// A capture device of a recording, delivering samples while started. Made opened by the
// recording backend; its calls block briefly and run off the main thread.
template<class Sample>
class CaptureSource
{
public:
    // Called on the source's own thread for every sample.
    using Handler = std::function<void(Sample)>;

    virtual ~CaptureSource() = default;

    // Starts delivering samples to `handler`; gives the reason when it cannot.
    virtual std::optional<QString> startCapture(Handler handler) = 0;
    // Stops delivering; once it returns, the handler is not called again. Gives the reason
    // when the capture could not be stopped cleanly.
    virtual std::optional<QString> stopCapture() = 0;
};

// The picked content's frames.
using FrameSource = CaptureSource<VideoSample>;
// The microphone's sound, stamped on the same clock as the frames.
using AudioSource = CaptureSource<AudioSample>;

} // namespace kestrik
