#pragma once

#include "support/AppError.h"

namespace kestrik {

// A failure of the desktop's capture or media facilities during a recording (no X11
// session, a device that could not be opened, the media module missing), with the
// system's own text. The recording coordinator shows it as "Recording failed: " and the text.
class RecordingPlatformError : public AppError
{
public:
    using AppError::AppError;
};

} // namespace kestrik
