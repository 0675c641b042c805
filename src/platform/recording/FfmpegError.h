#pragma once

extern "C" {
#include <libavutil/error.h>
}

#include <QString>

namespace kestrik::platform {

// The media libraries' text for an error code.
inline QString ffmpegErrorText(int code)
{
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    return QString::fromLocal8Bit(text);
}

} // namespace kestrik::platform
