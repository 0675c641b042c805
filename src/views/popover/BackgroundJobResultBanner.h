#pragma once

#include "features/capture/BackgroundJobResult.h"
#include "features/popover/BannerContent.h"

#include <QFrame>

class QPushButton;
class QToolButton;

namespace kestrik {
class AppState;
}

namespace kestrik::views {

class CappedLabel;

// The strip at the top of the popover that reports a background job's outcome when its
// notification could not be posted, or closed before the user answered it. It stays until
// "Retry" or the dismiss button answers it (or its job is retried elsewhere); the popover
// replaces it when a newer result arrives.
class BackgroundJobResultBanner : public QFrame
{
    Q_OBJECT
public:
    BackgroundJobResultBanner(AppState &app, BackgroundJobResult result, QWidget *parent = nullptr);

    [[nodiscard]] const BannerContent &content() const { return m_content; }
    // Null when the outcome offers no retry.
    [[nodiscard]] QPushButton *retryButton() const { return m_retry; }
    [[nodiscard]] QToolButton *dismissButton() const { return m_dismiss; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void retry();
    void dismiss();

    AppState &m_app;
    BackgroundJobResult m_result;
    BannerContent m_content;
    QPushButton *m_retry = nullptr;
    QToolButton *m_dismiss = nullptr;
};

} // namespace kestrik::views
