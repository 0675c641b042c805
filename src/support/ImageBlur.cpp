#include "support/ImageBlur.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <vector>

namespace kestrik::ImageBlur {

namespace {

constexpr int passes = 3;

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

// One box blur along a line of `count` pixels `stride` apart, with the edges repeated.
void blurLine(const QRgb *in, QRgb *out, int count, int stride, int radius)
{
    const auto at = [&](int i) { return in[static_cast<std::ptrdiff_t>(std::clamp(i, 0, count - 1)) * stride]; };
    const std::int64_t width = 2 * static_cast<std::int64_t>(radius) + 1;
    std::array<std::int64_t, 4> sum{};
    const auto add = [&](QRgb pixel, std::int64_t times) {
        sum[0] += times * qAlpha(pixel);
        sum[1] += times * qRed(pixel);
        sum[2] += times * qGreen(pixel);
        sum[3] += times * qBlue(pixel);
    };
    // The window around the first pixel: the edge pixel repeated on the left, the line (and
    // the far edge repeated, for a radius wider than the line) on the right.
    add(at(0), radius + 1);
    const int inside = std::min(radius, count - 1);
    for (int i = 1; i <= inside; ++i) {
        add(at(i), 1);
    }
    add(at(count - 1), radius - inside);
    for (int i = 0; i < count; ++i) {
        const auto mean = [&](std::int64_t s) { return static_cast<int>((s + width / 2) / width); };
        out[static_cast<std::ptrdiff_t>(i) * stride] = qRgba(mean(sum[1]), mean(sum[2]), mean(sum[3]), mean(sum[0]));
        add(at(i + radius + 1), 1);
        add(at(i - radius), -1);
    }
}

} // namespace

QImage gaussianBlurred(const QImage &image, double sigma)
{
    QImage source = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    if (!(sigma > 0) || source.isNull()) {
        return source;
    }
    const int width = source.width();
    const int height = source.height();
    // Beyond a few times the picture's size a wider window changes nothing visible.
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
