#pragma once

#include "features/capture/StagedAttachment.h"
#include "features/capture/attachments/screenrecording/RecordingConfiguration.h"
#include "features/capture/attachments/screenrecording/ScreenRecordingError.h"
#include "features/capture/attachments/screenrecording/ScreenRecordingStartMode.h"

#include <QString>

#include <functional>
#include <optional>
#include <variant>

namespace kestrik {

// What the central state needs of the recording coordinator: one call that starts a
// recording with its options and callbacks, the hook that brings the popover back after
// the review window's attach action, and the coordinator's warning about the finished
// recording. Main thread only.
class ScreenRecordingCoordinating
{
public:
    using Result = std::variant<StagedAttachment, ScreenRecordingError>;
    // Called once with the staged recording or the failure (a cancelled picker included).
    using Completion = std::function<void(const Result &)>;
    // Called when the user discards the reviewed recording.
    using PreviewCancelledCompletion = std::function<void(const std::optional<ScreenRecordingError> &)>;
    using PreviewReady = std::function<void()>;

    virtual ~ScreenRecordingCoordinating() = default;

    // Stores the options, the mode and the two result callbacks (dropping any earlier ones
    // uncalled) and lets the user pick what to record.
    virtual void begin(const RecordingConfiguration &configuration, const ScreenRecordingStartMode &mode,
                       Completion completion, PreviewCancelledCompletion previewCancelledCompletion) = 0;

    // Called after the review window's attach action while still set; an empty function
    // clears it.
    virtual void setOnPreviewReady(PreviewReady callback) = 0;

    // The warning about the last recording (its size, missing audio), if any.
    [[nodiscard]] virtual std::optional<QString> sizeWarning() const = 0;
};

} // namespace kestrik
