#pragma once

#include <QImage>

namespace kestrik::ImageBlur {

// `image` blurred by a Gaussian of standard deviation `sigma` pixels, approximated by three
// box blurs; pixels beyond the edges repeat the edge, so the result stays opaque up to its
// border and keeps the image's size. ARGB32 premultiplied. Sigma zero, negative or not a
// number gives the image unchanged.
QImage gaussianBlurred(const QImage &image, double sigma);

} // namespace kestrik::ImageBlur
