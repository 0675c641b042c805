#pragma once

#include <QImage>

#include <chrono>

namespace kestrik {

// One captured picture of the recorded content. Frames that bring no new content carry
// another status than `complete` and are not written; a sample with the status `stopped`
// and no picture ends the stream: the content is gone (its window closed).
struct VideoSample
{
    enum class Status { complete, idle, blank, suspended, started, stopped };

    // 32-bit pixels in the byte order B, G, R, X (QImage::Format_RGB32 on this platform).
    QImage image;
    // Capture time on the recording clock (steady, shared by every source of a recording).
    std::chrono::microseconds presentationTime{0};
    Status status = Status::complete;

    [[nodiscard]] bool isDataReady() const { return !image.isNull(); }
    [[nodiscard]] bool isComplete() const { return status == Status::complete; }
};

} // namespace kestrik
