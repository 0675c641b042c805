#pragma once

#include <QImage>

class QVideoFrame;

namespace kestrik::platform {

// A camera frame as an RGB32 picture, converted on the calling thread without the GPU
// (Qt's own conversion may try to set up a GPU context on the camera's thread, which on a
// software-rendered desktop takes longer than a frame lasts). Null when the frame cannot be
// read.
QImage pictureFromVideoFrame(const QVideoFrame &frame);

} // namespace kestrik::platform
