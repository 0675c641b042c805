#pragma once

#include "features/capture/attachments/screenrecording/FacecamStyle.h"
#include "features/capture/attachments/screenrecording/RecordingQuality.h"

namespace kestrik {

// The options of one recording, built from the recording defaults when the setup is shown
// or confirmed. In memory only.
struct RecordingConfiguration
{
    RecordingQuality quality = RecordingQuality::hd720;
    bool captureMicrophone = true;
    bool showCursor = true;
    bool includeFacecam = false;
    FacecamStyle facecamStyle;
    double maxDurationSeconds = 900;

    bool operator==(const RecordingConfiguration &) const = default;
};

} // namespace kestrik
