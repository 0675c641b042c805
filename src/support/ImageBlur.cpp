#include "support/ImageBlur.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <vector>

namespace kestrik::ImageBlur {

namespace {

constexpr int passes = 3;
constexpr double halfSizeSigma = 6;

// Half-widths of three box blurs whose succession comes closest to a Gaussian of `sigma`.
std::array<int, passes> boxRadii(double sigma)
{
    const double idealWidth = std::sqrt(12.0 * sigma * sigma / passes + 1.0);
    int lower = static_cast<int>(std::floor(idealWidth));
    if (lower % 2 == 0) {
        --lower;
    }
    const int upper = lower + 2;
    const double lowerCount =
        (12.0 * sigma * sigma - passes * lower * lower - 4.0 * passes * lower - 3.0 * passes) / (-4.0 * lower - 4.0);
    const int m = static_cast<int>(std::lround(lowerCount));
    std::array<int, passes> radii{};
    for (int i = 0; i < passes; ++i) {
        radii[i] = ((i < m ? lower : upper) - 1) / 2;
    }
    return radii;
}

// One box blur along a line of `count` pixels `stride` apart, with the edges repeated. The
// window's sum is kept per channel and slides one pixel at a time.
void blurLine(const QRgb *in, QRgb *out, int count, int stride, int radius)
{
    const auto at = [in, stride](int i) { return in[static_cast<std::ptrdiff_t>(i) * stride]; };
    const int last = count - 1;
    const std::uint32_t width = 2 * static_cast<std::uint32_t>(radius) + 1;
    // Division by the width as a multiplication: exact for windows under 4,096 pixels, at
    // most one level off beyond.
    const std::uint64_t reciprocal = ((std::uint64_t{1} << 32) + width - 1) / width;
    std::uint32_t a = 0, r = 0, g = 0, b = 0;
    const auto add = [&](QRgb pixel, std::uint32_t times) {
        a += times * qAlpha(pixel);
        r += times * qRed(pixel);
        g += times * qGreen(pixel);
        b += times * qBlue(pixel);
    };
    const auto remove = [&](QRgb pixel) {
        a -= qAlpha(pixel);
        r -= qRed(pixel);
        g -= qGreen(pixel);
        b -= qBlue(pixel);
    };
    const auto mean = [&](std::uint32_t sum) {
        return static_cast<int>(((sum + width / 2) * reciprocal) >> 32);
    };
    // The window around the first pixel: the edge pixel repeated on the left, the line (and
    // the far edge repeated, for a radius wider than the line) on the right.
    add(at(0), static_cast<std::uint32_t>(radius) + 1);
    const int inside = std::min(radius, last);
    for (int i = 1; i <= inside; ++i) {
        add(at(i), 1);
    }
    add(at(last), static_cast<std::uint32_t>(radius - inside));
    for (int i = 0; i < count; ++i) {
        out[static_cast<std::ptrdiff_t>(i) * stride] = qRgba(mean(r), mean(g), mean(b), mean(a));
        const int entering = i + radius + 1;
        const int leaving = i - radius;
        add(at(entering < last ? entering : last), 1);
        remove(at(leaving > 0 ? leaving : 0));
    }
}

} // namespace

QImage gaussianBlurred(const QImage &image, double sigma)
{
    QImage source = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    if (!(sigma > 0) || source.isNull()) {
        return source;
    }
    // A wide blur keeps nothing finer than a few pixels: it is done at half the size, a
    // quarter of the work, and scaled back.
    if (sigma >= halfSizeSigma && source.width() >= 4 && source.height() >= 4) {
        const QSize size = source.size();
        const QImage half = gaussianBlurred(
            source.scaled(size / 2, Qt::IgnoreAspectRatio, Qt::SmoothTransformation), sigma / 2);
        return half.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
            .convertToFormat(QImage::Format_ARGB32_Premultiplied);
    }
    const int width = source.width();
    const int height = source.height();
    // Beyond a few times the picture's size a wider window changes nothing visible (and the
    // window's sums stay within 32 bits).
    const double largest = 4.0 * std::max(width, height);
    const std::array<int, passes> radii = boxRadii(std::min(sigma, largest));

    QImage target(source.size(), QImage::Format_ARGB32_Premultiplied);
    if (target.isNull()) {
        return source;
    }
    const int stride = static_cast<int>(source.bytesPerLine() / sizeof(QRgb));
    for (const int radius : radii) {
        if (radius <= 0) {
            continue;
        }
        // Rows from source into target, then columns from target back into source.
        const auto *rowsIn = reinterpret_cast<const QRgb *>(source.constBits());
        auto *rowsOut = reinterpret_cast<QRgb *>(target.bits());
        for (int y = 0; y < height; ++y) {
            blurLine(rowsIn + static_cast<std::ptrdiff_t>(y) * stride, rowsOut + static_cast<std::ptrdiff_t>(y) * stride,
                     width, 1, radius);
        }
        const auto *columnsIn = reinterpret_cast<const QRgb *>(target.constBits());
        auto *columnsOut = reinterpret_cast<QRgb *>(source.bits());
        for (int x = 0; x < width; ++x) {
            blurLine(columnsIn + x, columnsOut + x, height, stride, radius);
        }
    }
    return source;
}

} // namespace kestrik::ImageBlur
