/*
 * Computes the pixel size of the recorded frames and the facecam's place within them. Both
 * functions work from their arguments alone and keep no state.
 */
#include "features/capture/attachments/screenrecording/CaptureGeometry.h"

#include <algorithm>
#include <cmath>

namespace kestrik::CaptureGeometry {

namespace {

// Whole device pixels of one side; anything that is not a finite, positive length counts
// as empty, and absurd lengths stop at a size no screen has.
int devicePixels(double points, double scale)
{
    // The product is checked before the cast, because converting NaN or an out-of-range double to
    // int is undefined.
    const double pixels = std::floor(points * scale);
    if (!std::isfinite(pixels) || pixels < 1) {
        return 0;
    }
    return static_cast<int>(std::min(pixels, double(1 << 24)));
}

int evenBelow(int value)
{
    return value - value % 2;
}

} // namespace

QSize captureDimensions(const CaptureContent &content)
{
    const double scale = content.pointPixelScale;
    int width = devicePixels(content.contentRect.width(), scale);
    int height = devicePixels(content.contentRect.height(), scale);
    if (width >= 1 && height >= 1) {
        width = evenBelow(width);
        height = evenBelow(height);
        if (height > maximumFrameHeight) {
            // Content of 3000 × 2000 pixels becomes 1620 × 1080. The height limit is itself even
            // and needs no rounding.
            width = evenBelow(static_cast<int>(std::floor(double(width) / height * maximumFrameHeight)));
            height = maximumFrameHeight;
        }
        // Rounding can bring a narrow side to 0: a width of 1 gives 0, which is raised to 2 here.
        width = std::max(width, 2);
    } else {
        width = 1280;
        height = 720;
    }
    return {width, std::max(height, 2)};
}

QRectF facecamOverlayRect(FacecamCorner corner, const QSize &frameSize, double sizeFraction)
{
    const double width = frameSize.width();
    const double height = frameSize.height();
    // For a 1920 × 1080 frame and a sizeFraction of 0.25, the side is 270, right is 1634 and
    // bottom is 794.
    const double side = sizeFraction * std::min(width, height);
    const double left = facecamMargin;
    const double right = width - side - facecamMargin;
    const double top = facecamMargin;
    const double bottom = height - side - facecamMargin;
    switch (corner) {
    case FacecamCorner::topLeft:
        return {left, top, side, side};
    case FacecamCorner::topRight:
        return {right, top, side, side};
    case FacecamCorner::bottomLeft:
        return {left, bottom, side, side};
    case FacecamCorner::bottomRight:
        break;
    }
    return {right, bottom, side, side};
}

} // namespace kestrik::CaptureGeometry
