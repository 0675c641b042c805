#pragma once

#include <QSize>

#include <chrono>

namespace kestrik {

// How the screen is captured for one recording: the size of the delivered frames (the
// content is scaled to it), the shortest time between two frames and the pointer switch.
struct CaptureStreamConfiguration
{
    QSize frameSize;
    std::chrono::microseconds minimumFrameInterval{1'000'000 / 30};
    bool showsCursor = true;

    bool operator==(const CaptureStreamConfiguration &) const = default;
};

} // namespace kestrik
