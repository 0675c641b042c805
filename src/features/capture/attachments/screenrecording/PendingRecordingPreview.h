#pragma once

#include "features/capture/attachments/screenrecording/ScreenRecordingStartMode.h"

#include <QString>
#include <QUrl>

#include <optional>

namespace kestrik {

// A finished recording waiting in the review window: the temporary movie, its recorded
// length (pauses left out), how it joins the draft when attached, and the warning shown
// beside it. Identified by its file.
struct PendingRecordingPreview
{
    QUrl url;
    double duration = 0;
    ScreenRecordingStartMode mode = ScreenRecordingStartMode::appendToDraft();
    std::optional<QString> sizeWarning;

    bool operator==(const PendingRecordingPreview &) const = default;
};

} // namespace kestrik
