#pragma once

#include "features/capture/attachments/screenrecording/FacecamStyle.h"
#include "features/capture/attachments/screenrecording/PersonSegmenter.h"

#include <QImage>
#include <QRect>
#include <QRectF>
#include <QSize>

#include <optional>

namespace kestrik {

// The facecam's picture work, without state: the cut to a circle, rounded square or square,
// the person mask, the background behind the person, and where the live preview sits on
// the screen. Images are ARGB32 premultiplied; masks are Alpha8 (255 = keep). Any thread.
namespace FacecamRenderer {

enum class CutShape { rectangle, circle, roundedRectangle };

// The shape `applyRoundedMask` cuts for a radius: up to half a pixel a plain rectangle; from
// half the shorter side less half a pixel a circle; a rounded rectangle between.
CutShape cutShape(const QRectF &rect, double cornerRadius);

// `image` cut to the shape inside `rect` and transparent outside it. The circle has a soft
// edge one pixel wide just outside its radius.
QImage applyRoundedMask(const QImage &image, const QRectF &rect, double cornerRadius);

// An opaque white rounded rectangle on transparent, of `rect`'s size rounded up to whole
// pixels, to be laid at `rect`'s top-left corner; a rectangle under one pixel wide or high
// gives solid white.
QImage roundedRectMaskImage(const QRectF &rect, double cornerRadius);

// Where the person is in `frame` (a camera picture as delivered), as an Alpha8 mask of
// `size` that lies over the picture after its horizontal flip and scaling to `size`;
// nothing when the picture could not be segmented.
std::optional<QImage> generatePersonMask(PersonSegmenter &segmenter, const QImage &frame, const QSize &size);

// What shows behind the person: for blur the picture blurred by `style.blurRadius` (edges
// repeated, so it stays opaque to its border); for a custom image the image at
// `style.customImagePath` scaled to fill the picture and centred; otherwise, or when that
// file cannot be read as an image, the picture itself. Reads the file on every call.
QImage backgroundImage(const QImage &picture, const FacecamStyle &style);

// `image` scaled by one factor, the smallest that covers `size`, centred and cut to `size`.
QImage aspectFilled(const QImage &image, const QSize &size);

// The picture where `mask` holds the person, `background` elsewhere, blended by the mask.
QImage applyBackground(const QImage &picture, const QImage &mask, const QImage &background);
QImage applyBackground(const QImage &picture, const QImage &mask, const FacecamStyle &style);

// The live preview's side in device-independent pixels and its distance from the edges.
inline constexpr int livePreviewSide = 160;
inline constexpr int livePreviewMargin = 16;

// The live preview's window on a screen whose area without panels is `availableGeometry`
// (top-left origin): a 160-pixel square 16 pixels inside the style's corner.
QRect livePreviewScreenFrame(const FacecamStyle &style, const QRect &availableGeometry);

} // namespace FacecamRenderer
} // namespace kestrik
