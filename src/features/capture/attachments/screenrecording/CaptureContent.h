#pragma once

#include <QRectF>

#include <cstdint>
#include <optional>

namespace kestrik {

// What a recording captures, as the user picked it: a whole screen, one window or a region
// of the desktop. The rectangle is in device-independent pixels of the virtual desktop (a
// window's own rectangle for a window); the pixel ratio turns it into device pixels.
struct CaptureContent
{
    enum class Kind { screen, window, region };

    Kind kind = Kind::screen;
    QRectF contentRect;
    double pointPixelScale = 1.0;
    // The native window of a window capture (an X11 window id).
    std::optional<std::uint64_t> windowID;

    static CaptureContent screen(const QRectF &rect, double pixelRatio)
    {
        return {Kind::screen, rect, pixelRatio, std::nullopt};
    }
    static CaptureContent region(const QRectF &rect, double pixelRatio)
    {
        return {Kind::region, rect, pixelRatio, std::nullopt};
    }
    static CaptureContent window(std::uint64_t windowID, const QRectF &rect, double pixelRatio)
    {
        return {Kind::window, rect, pixelRatio, windowID};
    }

    bool operator==(const CaptureContent &) const = default;
};

} // namespace kestrik
