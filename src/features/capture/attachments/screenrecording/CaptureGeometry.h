#pragma once

#include "features/capture/attachments/screenrecording/CaptureContent.h"
#include "features/capture/attachments/screenrecording/FacecamCorner.h"

#include <QRectF>
#include <QSize>

namespace kestrik::CaptureGeometry {

// The tallest picture a recording writes, for either quality.
inline constexpr int maximumFrameHeight = 1080;
// Distance of the facecam from the frame's edges, in pixels.
inline constexpr double facecamMargin = 16;

// The size of the recorded frames for `content`: its device pixels, each side rounded down
// to an even number, scaled down to at most 1080 pixels of height (keeping the width's
// share, again even), and at least 2 × 2. An empty content rectangle gives 1280 × 720.
QSize captureDimensions(const CaptureContent &content);

// Where the facecam sits in a frame of `frameSize` pixels (origin at the top left): a
// square of sizeFraction × the frame's shorter side, 16 pixels inside `corner`.
QRectF facecamOverlayRect(FacecamCorner corner, const QSize &frameSize, double sizeFraction);

} // namespace kestrik::CaptureGeometry
