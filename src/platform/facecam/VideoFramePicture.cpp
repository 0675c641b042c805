/*
 * Converts a mapped video frame to an RGB32 picture by the cheapest route its pixel format allows.
 * JPEG and packed RGB frames go through QImage, common YUV layouts through OpenCV, and the rest
 * through Qt's own conversion. A frame that is invalid or cannot be mapped gives a null picture.
 */
#include "platform/facecam/VideoFramePicture.h"

#include <QScopeGuard>
#include <QVideoFrame>

#include <opencv2/imgproc.hpp>

#include <cstring>
#include <vector>

namespace kestrik::platform {

namespace {

// Four-channel B, G, R, A in memory: the layout of QImage::Format_RGB32 on this platform.
cv::Mat wrapPicture(QImage &picture)
{
    // Only a view: OpenCV writes straight into the picture, which must outlive the returned
    // matrix.
    return {picture.height(), picture.width(), CV_8UC4, picture.bits(), static_cast<size_t>(picture.bytesPerLine())};
}

cv::Mat wrapPlane(QVideoFrame &frame, int plane, int rows, int columns, int type)
{
    // The plane's own row length is passed on, since a row may be padded beyond its visible
    // pixels.
    return {rows, columns, type, frame.bits(plane), static_cast<size_t>(frame.bytesPerLine(plane))};
}

// Three planes (Y, then two quarter-size chroma planes) gathered into the one contiguous
// block OpenCV reads them from.
void convertThreePlanes(QVideoFrame &frame, QImage &picture, int code)
{
    const int width = frame.width();
    const int height = frame.height();
    // For 640 × 480 this is 720 rows of 640 bytes: 307200 for Y and 76800 for each chroma plane.
    cv::Mat block(height * 3 / 2, width, CV_8UC1);
    uchar *out = block.data;
    const auto copyPlane = [&](int plane, int rows, int columns) {
        for (int row = 0; row < rows; ++row) {
            // Copied row by row to leave out the padding. The output position runs on from plane
            // to plane, so the order of the three calls below fixes the layout.
            std::memcpy(out, frame.bits(plane) + static_cast<std::ptrdiff_t>(row) * frame.bytesPerLine(plane),
                        static_cast<size_t>(columns));
            out += columns;
        }
    };
    copyPlane(0, height, width);
    copyPlane(1, height / 2, width / 2);
    copyPlane(2, height / 2, width / 2);
    cv::Mat target = wrapPicture(picture);
    // The target already has the right size and type, so cvtColor() fills the picture instead of
    // allocating anew. The code tells it which chroma plane comes first.
    cv::cvtColor(block, target, code);
}

} // namespace

QImage pictureFromVideoFrame(const QVideoFrame &source)
{
    // Mapping needs a non-const frame; this copy shares the source's buffer.
    QVideoFrame frame(source);
    if (!frame.isValid() || !frame.map(QVideoFrame::ReadOnly)) {
        return {};
    }
    // Covers the early returns and exceptions below, which would otherwise leave the frame mapped.
    auto unmap = qScopeGuard([&frame] { frame.unmap(); });
    const int width = frame.width();
    const int height = frame.height();
    const QVideoFrameFormat::PixelFormat format = frame.pixelFormat();

    if (format == QVideoFrameFormat::Format_Jpeg) {
        return QImage::fromData(frame.bits(0), frame.mappedBytes(0)).convertToFormat(QImage::Format_RGB32);
    }
    if (const QImage::Format packed = QVideoFrameFormat::imageFormatFromPixelFormat(format);
        packed != QImage::Format_Invalid) {
        return QImage(frame.bits(0), width, height, frame.bytesPerLine(0), packed).convertToFormat(QImage::Format_RGB32);
    }

    // Formats with halved chroma planes need even sides: a width of 641 would be cut to 320 chroma
    // columns. Odd sizes leave the switch for Qt's conversion.
    const bool evenSize = width % 2 == 0 && height % 2 == 0;
    QImage picture(width, height, QImage::Format_RGB32);
    if (picture.isNull()) {
        return {};
    }
    try {
        cv::Mat target = wrapPicture(picture);
        switch (format) {
        case QVideoFrameFormat::Format_YUYV:
            // Two bytes per pixel, hence two channels at full width: brightness in one,
            // alternating chroma samples in the other.
            cv::cvtColor(wrapPlane(frame, 0, height, width, CV_8UC2), target, cv::COLOR_YUV2BGRA_YUY2);
            return picture;
        case QVideoFrameFormat::Format_UYVY:
            cv::cvtColor(wrapPlane(frame, 0, height, width, CV_8UC2), target, cv::COLOR_YUV2BGRA_UYVY);
            return picture;
        case QVideoFrameFormat::Format_NV12:
        case QVideoFrameFormat::Format_NV21:
            if (!evenSize) {
                break;
            }
            // The second plane holds interleaved chroma pairs, so 640 × 480 has 320 × 240
            // two-channel elements there.
            cv::cvtColorTwoPlane(wrapPlane(frame, 0, height, width, CV_8UC1),
                                 wrapPlane(frame, 1, height / 2, width / 2, CV_8UC2), target,
                                 format == QVideoFrameFormat::Format_NV12 ? cv::COLOR_YUV2BGRA_NV12
                                                                          : cv::COLOR_YUV2BGRA_NV21);
            return picture;
        case QVideoFrameFormat::Format_YUV420P:
        case QVideoFrameFormat::Format_YV12:
            if (!evenSize) {
                break;
            }
            convertThreePlanes(frame, picture,
                               format == QVideoFrameFormat::Format_YUV420P ? cv::COLOR_YUV2BGRA_I420
                                                                          : cv::COLOR_YUV2BGRA_YV12);
            return picture;
        default:
            break;
        }
    } catch (const cv::Exception &) {
        // An OpenCV error yields a null picture and does not fall through to Qt's conversion.
        return {};
    }
    // Anything rarer goes through Qt's own conversion.
    unmap.dismiss();
    // Unmapped by hand before toImage() maps the shared buffer itself; with the guard dismissed,
    // it is not unmapped twice.
    frame.unmap();
    return source.toImage().convertToFormat(QImage::Format_RGB32);
}

} // namespace kestrik::platform
