/*
 * Builds popover pages and returns them as plain QWidget pointers, so callers need not know the
 * concrete views. For the compose area, the requested content is matched against the phase of the
 * current submit session, which also supplies the data a result page shows.
 */
#include "views/popover/PopoverPlaceholders.h"

#include "app/AppState.h"
#include "views/myday/MyDayView.h"
#include "views/popover/LocationPickerView.h"
#include "views/popover/BulkDoneView.h"
#include "views/popover/SubmitDoneView.h"
#include "views/popover/SubmitFailedView.h"
#include "views/popover/SubmitProgressView.h"
#include "views/popover/TaskComposerView.h"

namespace kestrik::views {

QWidget *makeComposeContent(AppState &app, ComposeContent content, QWidget *parent)
{
    const std::optional<ForegroundSubmitSession> &session = app.foregroundSubmit();
    if (session) {
        const ForegroundSubmitPhase &phase = session->phase;
        // Phase and request must agree: taskDone asked for during a Failed phase matches no branch
        // and ends at the composer.
        if (const auto *done = phase.as<ForegroundSubmitPhase::Done>(); done && content == ComposeContent::taskDone) {
            return new SubmitDoneView(app, done->task, done->failedUploads, done->retryJobID, parent);
        }
        if (const auto *bulk = phase.as<ForegroundSubmitPhase::BulkDone>(); bulk && content == ComposeContent::bulkDone) {
            return new BulkDoneView(app, bulk->created, bulk->failures, bulk->retryJobID, parent);
        }
        if (const auto *failed = phase.as<ForegroundSubmitPhase::Failed>(); failed && content == ComposeContent::failed) {
            return new SubmitFailedView(app, failed->message, failed->retryJobID, parent);
        }
        // Progress needs only a session, whatever its phase.
        if (content == ComposeContent::progress) {
            return new SubmitProgressView(app, parent);
        }
    }
    // Reached without a session or when no branch matched, so the caller always gets a widget.
    return new TaskComposerView(app, parent);
}

QWidget *makeMyDayView(AppState &app, QWidget *parent)
{
    return new MyDayView(app, parent);
}

QWidget *makeLocationPicker(AppState &app, std::function<void()> dismiss, OpenSettingsAction openSettings,
                           QWidget *parent)
{
    return new LocationPickerView(app, std::move(dismiss), std::move(openSettings), std::nullopt, {}, parent);
}

} // namespace kestrik::views
