#pragma once

#include "features/capture/attachments/screenrecording/FacecamStyle.h"
#include "platform/camera/CameraCaptureSession.h"
#include "platform/camera/LatestFrame.h"

#include <QObject>
#include <QPainterPath>
#include <QPointer>
#include <QRectF>

#include <memory>
#include <optional>

class QWidget;

namespace kestrik::views {

// The live camera picture on the screen while a recording with facecam runs: a small
// frameless window, cut to the overlay's shape and placed in its corner of the screen, on
// top of other windows and on every desktop, through which clicks reach the windows below.
// Made by the first showing, kept while hidden, let go by dismiss(). Main thread.
class FacecamPreviewPanel : public QObject
{
    Q_OBJECT

public:
    explicit FacecamPreviewPanel(QObject *parent = nullptr);
    ~FacecamPreviewPanel() override;

    // Shows the pictures of `session` with the style's shape in its corner, or hides the
    // window (keeping it) when the style is not visible. Each showing takes the session and
    // the style anew.
    void show(const std::shared_ptr<platform::CameraCaptureSession> &session, const FacecamStyle &style);
    // Removes the preview and lets its window go; the next showing makes a new one.
    void dismiss();

    // The preview window, while there is one.
    [[nodiscard]] QWidget *window() const;

    // The window's shape in `rect`: a circle, a plain square or a square with corners of
    // radius cornerRadius × half the width.
    static QPainterPath maskPath(const QRectF &rect, const FacecamStyle &style);

private:
    class PreviewWindow;

    void watch(const std::shared_ptr<platform::CameraCaptureSession> &session);
    void stopWatching();

    QPointer<PreviewWindow> m_window;
    std::shared_ptr<platform::LatestFrame> m_latestFrame = std::make_shared<platform::LatestFrame>();
    std::shared_ptr<platform::CameraCaptureSession> m_session;
    std::optional<int> m_frameHandler;
};

} // namespace kestrik::views
