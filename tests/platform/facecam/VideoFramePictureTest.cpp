/*
 * Checks that video frames turn into RGB pictures with the right colours. frameOf fills a small
 * frame with one YUV colour in the byte order of each camera format, and a point of the converted
 * picture is compared with the RGB colour expected, within a small tolerance. A packed RGB frame
 * is written by hand and must come through exactly, and an empty frame must give a null picture.
 */
#include "platform/facecam/VideoFramePicture.h"

#include <QVideoFrame>
#include <QVideoFrameFormat>

#include <gtest/gtest.h>

#include <functional>

using kestrik::platform::pictureFromVideoFrame;

namespace {

struct Yuv
{
    uchar y, u, v;
};

// Camera colours in studio-range BT.601, as webcams deliver them.
constexpr Yuv white{235, 128, 128};
// Studio range puts luma at 16 to 235: red's share of 0.299 gives 16 + 0.299 × 219 = 81, and V is
// at its top value of 240.
constexpr Yuv red{81, 90, 240};

// A frame of `format` whose every point has `colour`, written plane by plane.
QVideoFrame frameOf(QVideoFrameFormat::PixelFormat format, Yuv colour, QSize size = {8, 4})
{
    QVideoFrame frame(QVideoFrameFormat(size, format));
    EXPECT_TRUE(frame.map(QVideoFrame::WriteOnly));
    // Rows are found by the plane's stride, which may exceed the visible width; the padding is
    // filled as well.
    const auto fill = [&](int plane, int rows, std::function<uchar(int)> byte) {
        for (int row = 0; row < rows; ++row) {
            uchar *line = frame.bits(plane) + static_cast<std::ptrdiff_t>(row) * frame.bytesPerLine(plane);
            for (int i = 0; i < frame.bytesPerLine(plane); ++i) {
                line[i] = byte(i);
            }
        }
    };
    const int height = size.height();
    const auto constant = [](uchar value) { return [value](int) { return value; }; };
    switch (format) {
    case QVideoFrameFormat::Format_YUYV:
        // Four bytes carry two points, as Y U Y V: even bytes are luma, byte 1 is U and byte 3 is
        // V. UYVY below swaps the even and odd places.
        fill(0, height, [&](int i) { return i % 2 == 0 ? colour.y : (i % 4 == 1 ? colour.u : colour.v); });
        break;
    case QVideoFrameFormat::Format_UYVY:
        fill(0, height, [&](int i) { return i % 2 == 1 ? colour.y : (i % 4 == 0 ? colour.u : colour.v); });
        break;
    case QVideoFrameFormat::Format_NV12:
    case QVideoFrameFormat::Format_NV21: {
        const bool uFirst = format == QVideoFrameFormat::Format_NV12;
        fill(0, height, constant(colour.y));
        // One chroma row serves two picture rows, so the height should be even. NV12 has U in the
        // even bytes and NV21 has V there, which comparing with uFirst covers in one expression.
        fill(1, height / 2, [&](int i) { return (i % 2 == 0) == uFirst ? colour.u : colour.v; });
        break;
    }
    case QVideoFrameFormat::Format_YUV420P:
    case QVideoFrameFormat::Format_YV12: {
        const bool uFirst = format == QVideoFrameFormat::Format_YUV420P;
        fill(0, height, constant(colour.y));
        fill(1, height / 2, constant(uFirst ? colour.u : colour.v));
        fill(2, height / 2, constant(uFirst ? colour.v : colour.u));
        break;
    }
    default:
        ADD_FAILURE() << "no filler for format " << format;
    }
    // Ends the write mapping, so the converter can map the frame for reading.
    frame.unmap();
    return frame;
}

bool near(QRgb pixel, QColor expected)
{
    // The tolerance absorbs the rounding of YUV to whole numbers. Alpha must be exactly opaque.
    return std::abs(qRed(pixel) - expected.red()) <= 4 && std::abs(qGreen(pixel) - expected.green()) <= 4
           && std::abs(qBlue(pixel) - expected.blue()) <= 4 && qAlpha(pixel) == 255;
}

} // namespace

TEST(VideoFramePicture, CameraFormatsBecomeRgbPicturesOfTheirColours)
{
    const QVideoFrameFormat::PixelFormat formats[] = {
        QVideoFrameFormat::Format_YUYV,    QVideoFrameFormat::Format_UYVY, QVideoFrameFormat::Format_NV12,
        QVideoFrameFormat::Format_NV21,    QVideoFrameFormat::Format_YUV420P, QVideoFrameFormat::Format_YV12,
    };
    for (const auto format : formats) {
        SCOPED_TRACE(QVideoFrameFormat::pixelFormatToString(format).toStdString());
        // White has equal U and V, so it cannot reveal the two being swapped; red, with 90 and
        // 240, does.
        for (const auto &[colour, expected] : {std::pair{white, QColor(Qt::white)}, std::pair{red, QColor(Qt::red)}}) {
            const QImage picture = pictureFromVideoFrame(frameOf(format, colour));
            ASSERT_EQ(picture.size(), QSize(8, 4));
            EXPECT_EQ(picture.format(), QImage::Format_RGB32);
            // An odd column in the last row: the second point of a chroma pair, in the last chroma
            // row.
            EXPECT_TRUE(near(picture.pixel(5, 3), expected)) << std::hex << picture.pixel(5, 3);
        }
    }
}

TEST(VideoFramePicture, PackedRgbFramesAreCopiedAndAnUnreadableFrameGivesNothing)
{
    QVideoFrame frame(QVideoFrameFormat(QSize(4, 2), QVideoFrameFormat::Format_BGRX8888));
    ASSERT_TRUE(frame.map(QVideoFrame::WriteOnly));
    for (int row = 0; row < 2; ++row) {
        uchar *line = frame.bits(0) + static_cast<std::ptrdiff_t>(row) * frame.bytesPerLine(0);
        for (int x = 0; x < 4; ++x) {
            // Blue, green, red, unused: a red point.
            line[x * 4] = 0;
            line[x * 4 + 1] = 0;
            line[x * 4 + 2] = 255;
            line[x * 4 + 3] = 0;
        }
    }
    frame.unmap();
    const QImage picture = pictureFromVideoFrame(frame);
    ASSERT_EQ(picture.size(), QSize(4, 2));
    // qRgb has alpha 255 while the frame's fourth byte is 0, so the unused byte must not end up as
    // transparency.
    EXPECT_EQ(picture.pixel(3, 1), qRgb(255, 0, 0));

    EXPECT_TRUE(pictureFromVideoFrame(QVideoFrame()).isNull());
}
