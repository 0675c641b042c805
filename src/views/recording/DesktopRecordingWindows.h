/*
 * Declares the desktop side of the RecordingWindows interface. It keeps hold of one chooser, one
 * countdown and one set of controls at a time, and presenting any of these again replaces the one
 * before.
 */
#pragma once

#include "features/capture/attachments/screenrecording/RecordingWindows.h"
#include "views/recording/CountdownOverlay.h"
#include "views/recording/FacecamPreviewPanel.h"
#include "views/recording/RecordingContentChooser.h"
#include "views/recording/RecordingPreviewPanel.h"
#include "views/recording/ScreenRecordingControlsView.h"

#include <QObject>
#include <QPointer>

namespace kestrik::views {

// The recording's windows on the desktop: the chooser over the screens, the countdown, the
// recording bar, the live facecam preview and the review window.
class DesktopRecordingWindows final : public QObject, public RecordingWindows
{
    Q_OBJECT

public:
    explicit DesktopRecordingWindows(RecordingPreviewPanel::PlayerFactory makePlayer = {}, QObject *parent = nullptr);
    ~DesktopRecordingWindows() override;

    void presentChooser(ChooserAnswers answers) override;
    // Ends the chooser without calling either answer, and does nothing when there is none.
    void releaseChooser() override;
    // `completion` runs when the count reaches 0, and not at all if another countdown replaces
    // this one first.
    void showCountdown(int seconds, std::function<void()> completion) override;
    void showControls(ScreenRecordingCoordinator &coordinator) override;
    void dismissControls() override;
    void showFacecamPreview(const std::shared_ptr<platform::CameraCaptureSession> &session,
                            const FacecamStyle &style) override;
    void hideFacecamPreview() override;
    void dismissFacecamPreview() override;
    void showReview(const PendingRecordingPreview &preview, ReviewActions actions) override;
    void dismissReview() override;
    void raiseReview() override;

    // Null while no chooser is held.
    [[nodiscard]] RecordingContentChooser *chooser() const;
    [[nodiscard]] ScreenRecordingControlsView *controls() const;
    [[nodiscard]] RecordingPreviewPanel &review() { return m_review; }

private:
    // These are QPointers because a window can go without this class deleting it: the countdown
    // deletes itself after closing, and its pointer then turns null.
    QPointer<RecordingContentChooser> m_chooser;
    QPointer<CountdownOverlay> m_countdown;
    QPointer<ScreenRecordingControlsView> m_controls;
    // Held by value, so its destructor dismisses the preview along with this object.
    FacecamPreviewPanel m_facecamPreview;
    RecordingPreviewPanel m_review;
};

} // namespace kestrik::views
