#pragma once

#include "features/capture/attachments/screenrecording/PersonSegmenter.h"

namespace kestrik::platform {

// Person segmentation with the selfie-segmentation models (converted to ONNX, compiled into
// the facecam module) run by OpenCV's dnn module: the 256 × 144 landscape model for wide
// pictures, the 256 × 256 general model for the others. A network is not safe to share
// between threads, so each thread that asks gets networks of its own.
class OpenCvPersonSegmenter final : public PersonSegmenter
{
public:
    enum class Model { general, landscape };

    OpenCvPersonSegmenter();

    std::optional<QImage> personMask(const QImage &picture) override;

    // The model for a picture of `size`: landscape from an aspect ratio of 3:2 on.
    static Model modelFor(const QSize &size);
};

} // namespace kestrik::platform
