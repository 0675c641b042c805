/*
 * Makes, replaces and ends the separate windows a recording needs. Chooser, countdown and controls
 * are made anew for each showing, and a new one first ends its predecessor; calls for the facecam
 * preview and the review go on to panels held by value. The three windows made here get no parent,
 * so the destructor ends them itself.
 */
#include "views/recording/DesktopRecordingWindows.h"

#include "views/recording/CountdownOverlay.h"
#include "views/recording/RecordingContentChooser.h"
#include "views/recording/ScreenRecordingControlsView.h"

namespace kestrik::views {

DesktopRecordingWindows::DesktopRecordingWindows(RecordingPreviewPanel::PlayerFactory makePlayer, QObject *parent)
    : QObject(parent)
    , m_review(std::move(makePlayer))
{
}

DesktopRecordingWindows::~DesktopRecordingWindows()
{
    releaseChooser();
    dismissControls();
    // Deleted directly, because a running countdown closes itself only at 0 and would otherwise go
    // on to call its completion.
    if (m_countdown) {
        delete m_countdown.data();
    }
}

RecordingContentChooser *DesktopRecordingWindows::chooser() const
{
    return m_chooser.data();
}

ScreenRecordingControlsView *DesktopRecordingWindows::controls() const
{
    return m_controls.data();
}

void DesktopRecordingWindows::presentChooser(ChooserAnswers answers)
{
    releaseChooser();
    auto *chooser = new RecordingContentChooser;
    m_chooser = chooser;
    // Both connections use this object as their context, which is what lets releaseChooser() cut
    // them with disconnect(this).
    connect(chooser, &RecordingContentChooser::chosen, this,
            [chosen = answers.chosen](const CaptureContent &content) { chosen(content); });
    connect(chooser, &RecordingContentChooser::cancelled, this, [cancelled = answers.cancelled] { cancelled(); });
    chooser->present();
}

void DesktopRecordingWindows::releaseChooser()
{
    if (RecordingContentChooser *chooser = m_chooser) {
        // Cleared before close(), so that code run by the closing already finds chooser() null.
        m_chooser = nullptr;
        // Closed without an answer.
        chooser->disconnect(this);
        chooser->close();
    }
}

void DesktopRecordingWindows::showCountdown(int seconds, std::function<void()> completion)
{
    // Deleting a running countdown stops its timer, so the earlier completion is never called.
    if (m_countdown) {
        delete m_countdown.data();
    }
    auto *countdown = new CountdownOverlay(seconds, std::move(completion));
    // Stored before start(), since a count of 0 runs the completion inside that call.
    m_countdown = countdown;
    countdown->start();
}

void DesktopRecordingWindows::showControls(ScreenRecordingCoordinator &coordinator)
{
    dismissControls();
    auto *controls = new ScreenRecordingControlsView(coordinator);
    m_controls = controls;
    controls->present();
}

void DesktopRecordingWindows::dismissControls()
{
    if (ScreenRecordingControlsView *controls = m_controls) {
        // As with the chooser, the pointer is cleared before the window closes.
        m_controls = nullptr;
        controls->close();
    }
}

void DesktopRecordingWindows::showFacecamPreview(const std::shared_ptr<platform::CameraCaptureSession> &session,
                                                 const FacecamStyle &style)
{
    m_facecamPreview.show(session, style);
}

void DesktopRecordingWindows::hideFacecamPreview()
{
    // The panel keeps its window, session and frame handler while hidden; dismissFacecamPreview()
    // is what lets them go.
    if (QWidget *window = m_facecamPreview.window()) {
        window->hide();
    }
}

void DesktopRecordingWindows::dismissFacecamPreview()
{
    m_facecamPreview.dismiss();
}

void DesktopRecordingWindows::showReview(const PendingRecordingPreview &preview, ReviewActions actions)
{
    m_review.show(preview, std::move(actions.attach), std::move(actions.reRecord), std::move(actions.discard));
}

void DesktopRecordingWindows::dismissReview()
{
    m_review.dismiss();
}

void DesktopRecordingWindows::raiseReview()
{
    m_review.raise();
}

} // namespace kestrik::views
