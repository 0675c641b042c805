#include "views/popover/PopoverPlaceholders.h"

#include "app/AppState.h"
#include "views/popover/LocationPickerView.h"
#include "views/popover/BulkDoneView.h"
#include "views/popover/Spinner.h"
#include "views/popover/SubmitDoneView.h"
#include "views/popover/SubmitFailedView.h"
#include "views/popover/SubmitProgressView.h"
#include "views/popover/TaskComposerView.h"
#include "views/style/PopoverColors.h"
#include "views/style/TextStyle.h"

#include <QLabel>
#include <QToolButton>
#include <QVBoxLayout>

#include <memory>

namespace kestrik::views {

namespace {
QWidget *pane(const QString &objectName, const QString &text, int height, QWidget *parent, bool busy = false)
{
    auto *widget = new QWidget(parent);
    widget->setObjectName(objectName);
    widget->setMinimumHeight(height);
    auto *column = new QVBoxLayout(widget);
    column->setContentsMargins(14, 8, 14, 14);
    column->setSpacing(8);
    column->addStretch(1);
    if (busy) {
        column->addWidget(new Spinner(16, widget), 0, Qt::AlignHCenter);
    }
    auto *label = new QLabel(text, widget);
    label->setFont(textFont(TextStyle::callout));
    label->setAlignment(Qt::AlignCenter);
    label->setWordWrap(true);
    QPalette muted = label->palette();
    muted.setColor(QPalette::WindowText, PopoverColors::secondary(label->palette()));
    label->setPalette(muted);
    column->addWidget(label);
    column->addStretch(1);
    return widget;
}
} // namespace

QWidget *makeComposeContent(AppState &app, ComposeContent content, QWidget *parent)
{
    const std::optional<ForegroundSubmitSession> &session = app.foregroundSubmit();
    if (session) {
        const ForegroundSubmitPhase &phase = session->phase;
        if (const auto *done = phase.as<ForegroundSubmitPhase::Done>(); done && content == ComposeContent::taskDone) {
            return new SubmitDoneView(app, done->task, done->failedUploads, done->retryJobID, parent);
        }
        if (const auto *bulk = phase.as<ForegroundSubmitPhase::BulkDone>(); bulk && content == ComposeContent::bulkDone) {
            return new BulkDoneView(app, bulk->created, bulk->failures, bulk->retryJobID, parent);
        }
        if (const auto *failed = phase.as<ForegroundSubmitPhase::Failed>(); failed && content == ComposeContent::failed) {
            return new SubmitFailedView(app, failed->message, failed->retryJobID, parent);
        }
        if (content == ComposeContent::progress) {
            return new SubmitProgressView(app, parent);
        }
    }
    return new TaskComposerView(app, parent);
}

QWidget *makeMyDayView(AppState &, QWidget *parent)
{
    return pane(QStringLiteral("myDayView"), QString(), 220, parent);
}

QWidget *makeLocationPicker(AppState &app, std::function<void()> dismiss, OpenSettingsAction openSettings,
                           QWidget *parent)
{
    return new LocationPickerView(app, std::move(dismiss), std::move(openSettings), std::nullopt, {}, parent);
}

} // namespace kestrik::views
