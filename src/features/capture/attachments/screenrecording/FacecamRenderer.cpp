/*
 * Cuts, masks and blends camera pictures with free functions that keep nothing between calls.
 * generatePersonMask fits the segmenter's answer to the mirrored picture, backgroundImage yields
 * what goes behind the person, and applyBackground blends the two by that mask. Cutting to a shape
 * is separate: applyRoundedMask picks its method through cutShape. Pixels are premultiplied, so a
 * weight is applied to colour and alpha alike. The blending steps fall back to the picture itself
 * when an input is missing.
 */
#include "features/capture/attachments/screenrecording/FacecamRenderer.h"

#include "support/ImageBlur.h"

#include <QImageReader>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

namespace kestrik::FacecamRenderer {

namespace {

constexpr QImage::Format pictureFormat = QImage::Format_ARGB32_Premultiplied;

// How much of the pixel [i, i + 1) lies inside [low, high).
double coverage(int i, double low, double high)
{
    // The overlap of two intervals: pixel 3 with low 3.25 and high 10 gives 4 - 3.25 = 0.75. A
    // pixel outside the range gives a negative length, which the clamp turns into 0.
    return std::clamp(std::min(i + 1.0, high) - std::max(static_cast<double>(i), low), 0.0, 1.0);
}

// Scales every pixel of `image` (premultiplied) by `keep(x, y)` in [0, 1].
template<class Keep>
void scaleAlpha(QImage &image, Keep keep)
{
    for (int y = 0; y < image.height(); ++y) {
        auto *line = reinterpret_cast<QRgb *>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            const int factor = static_cast<int>(std::lround(keep(x, y) * 255.0));
            if (factor < 255) {
                // Colour shrinks along with alpha, since a premultiplied colour must not exceed
                // its alpha. Adding 127 rounds to the nearest value: 201 at factor 128 becomes
                // 101, where plain division would give 100.
                const auto scaled = [factor](int channel) { return (channel * factor + 127) / 255; };
                const QRgb pixel = line[x];
                line[x] = qRgba(scaled(qRed(pixel)), scaled(qGreen(pixel)), scaled(qBlue(pixel)), scaled(qAlpha(pixel)));
            }
        }
    }
}

QImage solidWhite(const QSize &size)
{
    QImage white(size, pictureFormat);
    white.fill(Qt::white);
    return white;
}

QSize wholePixels(const QRectF &rect)
{
    // Rounded up so that a fractional last column or row still has a pixel to hold it: a width of
    // 100.5 needs 101.
    return {static_cast<int>(std::ceil(rect.width())), static_cast<int>(std::ceil(rect.height()))};
}

} // namespace

CutShape cutShape(const QRectF &rect, double cornerRadius)
{
    // Written as a negation so that a NaN radius also ends as a rectangle.
    if (!(cornerRadius > 0.5)) {
        return CutShape::rectangle;
    }
    const double half = std::min(rect.width(), rect.height()) * 0.5;
    // For a 160 by 160 rect, half is 80, so radii from 79.5 up count as a circle. The shorter side
    // decides for rects that aren't square.
    return cornerRadius >= half - 0.5 ? CutShape::circle : CutShape::roundedRectangle;
}

QImage applyRoundedMask(const QImage &image, const QRectF &rect, double cornerRadius)
{
    QImage out = image.convertToFormat(pictureFormat);
    if (out.isNull()) {
        return out;
    }
    const auto inRect = [&rect](int x, int y) {
        // The product is the share of the pixel's area inside the rect: a corner pixel covered by
        // half in both directions keeps a quarter.
        return coverage(x, rect.left(), rect.right()) * coverage(y, rect.top(), rect.bottom());
    };
    switch (cutShape(rect, cornerRadius)) {
    case CutShape::rectangle:
        scaleAlpha(out, inRect);
        break;
    case CutShape::circle: {
        // Solid inside the radius, fading to clear over the pixel beyond it.
        const double half = std::min(rect.width(), rect.height()) * 0.5;
        const QPointF centre = rect.center();
        const double solid = half * half;
        const double clear = (half + 1.0) * (half + 1.0);
        scaleAlpha(out, [&](int x, int y) {
            // Distances run from the pixel's centre, hence the added 0.5.
            const double dx = x + 0.5 - centre.x();
            const double dy = y + 0.5 - centre.y();
            const double squared = dx * dx + dy * dy;
            // Comparing squares leaves the square root to the thin edge ring alone. With half =
            // 80, a pixel centre 80.25 away keeps 81 - 80.25 = 0.75. inRect still trims this
            // fringe where the circle touches the rect's sides.
            const double keep = squared <= solid ? 1.0 : squared >= clear ? 0.0 : half + 1.0 - std::sqrt(squared);
            return keep * inRect(x, y);
        });
        break;
    }
    case CutShape::roundedRectangle: {
        // The mask is laid on a clear canvas as large as the picture, because DestinationIn
        // changes just the area the drawn image covers. Drawing the smaller mask directly would
        // leave the picture visible outside the rect.
        QImage shape(out.size(), pictureFormat);
        shape.fill(Qt::transparent);
        {
            // This painter must end before the shape is read below, which is why it has its own
            // scope.
            QPainter painter(&shape);
            painter.drawImage(rect.topLeft(), roundedRectMaskImage(rect, cornerRadius));
        }
        QPainter painter(&out);
        painter.setCompositionMode(QPainter::CompositionMode_DestinationIn);
        painter.drawImage(0, 0, shape);
        break;
    }
    }
    return out;
}

QImage roundedRectMaskImage(const QRectF &rect, double cornerRadius)
{
    const QSize size = wholePixels(rect);
    if (rect.width() < 1 || rect.height() < 1) {
        return solidWhite(size);
    }
    QImage mask(size, pictureFormat);
    if (mask.isNull()) {
        return solidWhite(size);
    }
    mask.fill(Qt::transparent);
    QPainter painter(&mask);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    // The path starts at the origin, as the caller places the mask at the rect's corner, but keeps
    // the exact fractional size. Antialiasing then leaves a partly covered last column or row
    // soft.
    path.addRoundedRect(QRectF(QPointF(0, 0), rect.size()), cornerRadius, cornerRadius);
    painter.fillPath(path, Qt::white);
    return mask;
}

std::optional<QImage> generatePersonMask(PersonSegmenter &segmenter, const QImage &frame, const QSize &size)
{
    const std::optional<QImage> found = segmenter.personMask(frame);
    if (!found || found->isNull() || size.isEmpty()) {
        return std::nullopt;
    }
    // The segmenter works on the unflipped frame, so its mask is flipped here to match the
    // mirrored picture. The last conversion restores Alpha8, since smooth scaling may return
    // another format.
    QImage mask = found->convertToFormat(QImage::Format_Alpha8)
                      .mirrored(true, false)
                      .scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                      .convertToFormat(QImage::Format_Alpha8);
    if (mask.isNull()) {
        return std::nullopt;
    }
    return mask;
}

QImage aspectFilled(const QImage &image, const QSize &size)
{
    QImage out(size, pictureFormat);
    if (out.isNull() || image.isNull()) {
        return {};
    }
    out.fill(Qt::transparent);
    // The larger ratio covers both sides: 400 by 300 into 200 by 200 scales by 2/3 to about 267 by
    // 200. The horizontal offset is then about -33, cutting the overhang evenly left and right.
    const double scale = std::max(static_cast<double>(size.width()) / image.width(),
                                  static_cast<double>(size.height()) / image.height());
    const QSizeF scaled(image.width() * scale, image.height() * scale);
    const QPointF offset((size.width() - scaled.width()) / 2, (size.height() - scaled.height()) / 2);
    QPainter painter(&out);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(QRectF(offset, scaled), image);
    return out;
}

QImage backgroundImage(const QImage &picture, const FacecamStyle &style)
{
    switch (style.backgroundKind) {
    case FacecamBackgroundKind::none:
        break;
    case FacecamBackgroundKind::blur:
        return ImageBlur::gaussianBlurred(picture, style.blurRadius);
    case FacecamBackgroundKind::customImage: {
        if (!style.customImagePath) {
            break;
        }
        QImageReader reader(*style.customImagePath);
        // Applies the orientation stored in the file, so a photo taken sideways appears upright.
        reader.setAutoTransform(true);
        const QImage image = reader.read();
        if (image.isNull()) {
            break;
        }
        const QImage filled = aspectFilled(image, picture.size());
        if (!filled.isNull()) {
            return filled;
        }
        break;
    }
    }
    // Each case that breaks out lands here. Blending a picture with itself changes nothing, as (p
    // * 255 + 127) / 255 is p again, so callers need no special case.
    return picture.convertToFormat(pictureFormat);
}

QImage applyBackground(const QImage &picture, const QImage &mask, const QImage &background)
{
    QImage out = picture.convertToFormat(pictureFormat);
    if (out.isNull() || background.isNull() || mask.isNull()) {
        return out;
    }
    // Either branch gives the same size and format as the output, which the row-by-row loop below
    // relies on.
    const QImage behind = background.size() == out.size() ? background.convertToFormat(pictureFormat)
                                                          : aspectFilled(background, out.size());
    QImage keep = mask.convertToFormat(QImage::Format_Alpha8);
    if (keep.size() != out.size()) {
        keep = keep.scaled(out.size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                   .convertToFormat(QImage::Format_Alpha8);
    }
    if (behind.isNull() || keep.isNull()) {
        return out;
    }
    for (int y = 0; y < out.height(); ++y) {
        auto *line = reinterpret_cast<QRgb *>(out.scanLine(y));
        const auto *back = reinterpret_cast<const QRgb *>(behind.constScanLine(y));
        const uchar *weights = keep.constScanLine(y);
        for (int x = 0; x < out.width(); ++x) {
            const int a = weights[x];
            if (a == 255) {
                continue;
            }
            const QRgb p = line[x];
            const QRgb b = back[x];
            // A weighted mean rounded to nearest: front 200, rear 100 and weight 51 give 30727 /
            // 255 = 120. A weight of 0 gives the background exactly.
            const auto mix = [a](int front, int rear) { return (front * a + rear * (255 - a) + 127) / 255; };
            line[x] = qRgba(mix(qRed(p), qRed(b)), mix(qGreen(p), qGreen(b)), mix(qBlue(p), qBlue(b)),
                            mix(qAlpha(p), qAlpha(b)));
        }
    }
    return out;
}

QImage applyBackground(const QImage &picture, const QImage &mask, const FacecamStyle &style)
{
    return applyBackground(picture, mask, backgroundImage(picture, style));
}

QRect livePreviewScreenFrame(const FacecamStyle &style, const QRect &availableGeometry)
{
    const int inset = livePreviewSide + livePreviewMargin;
    const int left = availableGeometry.x() + livePreviewMargin;
    // Uses x plus width because QRect::right() is one less. With x 0 and width 1920, left is 1920
    // - 176 = 1744 and the window ends at 1904, 16 short of the edge. Adding x and y keeps the
    // window on its own screen when the screen doesn't start at 0.
    const int right = availableGeometry.x() + availableGeometry.width() - inset;
    const int top = availableGeometry.y() + livePreviewMargin;
    const int bottom = availableGeometry.y() + availableGeometry.height() - inset;
    switch (style.corner) {
    case FacecamCorner::topLeft:
        return {left, top, livePreviewSide, livePreviewSide};
    case FacecamCorner::topRight:
        return {right, top, livePreviewSide, livePreviewSide};
    case FacecamCorner::bottomLeft:
        return {left, bottom, livePreviewSide, livePreviewSide};
    case FacecamCorner::bottomRight:
        // Leaves the switch for the final return, so the function has a result on every path.
        break;
    }
    return {right, bottom, livePreviewSide, livePreviewSide};
}

} // namespace kestrik::FacecamRenderer
