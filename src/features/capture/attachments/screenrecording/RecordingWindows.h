#pragma once

#include "features/capture/attachments/screenrecording/CaptureContent.h"
#include "features/capture/attachments/screenrecording/FacecamStyle.h"
#include "features/capture/attachments/screenrecording/PendingRecordingPreview.h"
#include "platform/camera/CameraCaptureSession.h"

#include <QString>

#include <functional>
#include <memory>

namespace kestrik {

class ScreenRecordingCoordinator;

// The windows a recording shows, as the recording coordinator drives them: the chooser of
// what to record, the countdown, the recording bar, the live facecam preview and the review
// window. The desktop's implementation lives with the views; tests put in a fake. Main
// thread only.
class RecordingWindows
{
public:
    // The chooser's answer: exactly one of the three is called, once.
    struct ChooserAnswers
    {
        std::function<void(const CaptureContent &)> chosen;
        std::function<void()> cancelled;
        std::function<void(const QString &)> failed;
    };

    // The review window's three decisions; closing the window counts as discard.
    struct ReviewActions
    {
        std::function<void()> attach;
        std::function<void()> reRecord;
        std::function<void()> discard;
    };

    virtual ~RecordingWindows() = default;

    // Lets the user pick a screen, a window or a region.
    virtual void presentChooser(ChooserAnswers answers) = 0;
    // Closes the chooser when it is still up, without an answer.
    virtual void releaseChooser() = 0;

    // Counts `seconds` down over the screen, then closes and calls `completion`.
    virtual void showCountdown(int seconds, std::function<void()> completion) = 0;

    // The recording bar, which reads and drives `coordinator`.
    virtual void showControls(ScreenRecordingCoordinator &coordinator) = 0;
    virtual void dismissControls() = 0;

    // The live camera picture in the overlay's corner and shape.
    virtual void showFacecamPreview(const std::shared_ptr<platform::CameraCaptureSession> &session,
                                    const FacecamStyle &style) = 0;
    // Hides the preview and keeps it for a later showing.
    virtual void hideFacecamPreview() = 0;
    virtual void dismissFacecamPreview() = 0;

    // Opens the review of `preview` (closing an earlier one without an action).
    virtual void showReview(const PendingRecordingPreview &preview, ReviewActions actions) = 0;
    // Closes the review without an action.
    virtual void dismissReview() = 0;
    // Brings the open review to the front.
    virtual void raiseReview() = 0;
};

} // namespace kestrik
