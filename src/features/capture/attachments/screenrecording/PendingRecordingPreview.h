#pragma once

#include "features/capture/attachments/screenrecording/ScreenRecordingStartMode.h"

#include <QString>
#include <QUrl>

#include <optional>

namespace kestrik {

// A finished recording waiting in the review window: the temporary movie, its recorded
// length (pauses left out), how it joins the draft when attached, the warning shown beside
// it, and why it cannot be attached when it cannot (a movie over the attachment limit is
// kept for saving). Identified by its file.
struct PendingRecordingPreview
{
    QUrl url;
    double duration = 0;
    ScreenRecordingStartMode mode = ScreenRecordingStartMode::appendToDraft();
    std::optional<QString> sizeWarning;
    std::optional<QString> attachRefusal;

    bool operator==(const PendingRecordingPreview &) const = default;
};

} // namespace kestrik
