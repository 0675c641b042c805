/*
 * Shows camera pictures in a small shaped window that stays on top. The session's frame handler
 * stores each picture in a LatestFrame shared with the window and queues a repaint, which draws
 * from there. show() makes the window before it watches the session, because the handler holds a
 * bare pointer to it; for the same reason dismiss() removes the handler before it deletes the
 * window.
 */
#include "views/recording/FacecamPreviewPanel.h"

#include "features/capture/attachments/screenrecording/FacecamRenderer.h"
#include "platform/WindowDesktops.h"

#include <QGuiApplication>
#include <QPaintEvent>
#include <QPainter>
#include <QRegion>
#include <QScreen>
#include <QWidget>
#include <QWindow>

#include <algorithm>

namespace kestrik::views {

// Paints the newest camera picture, filling the square and cut to the shape.
class FacecamPreviewPanel::PreviewWindow final : public QWidget
{
public:
    explicit PreviewWindow(std::shared_ptr<platform::LatestFrame> latestFrame)
        : QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint
                               | Qt::WindowTransparentForInput | Qt::WindowDoesNotAcceptFocus)
        , m_latestFrame(std::move(latestFrame))
    {
        setAttribute(Qt::WA_ShowWithoutActivating);
        setAttribute(Qt::WA_TranslucentBackground);
        setWindowTitle(QStringLiteral("Facecam"));
        setFixedSize(FacecamRenderer::livePreviewSide, FacecamRenderer::livePreviewSide);
    }

    // `shape` is in the window's own coordinates and serves both as the window's mask and as the
    // clip for painting.
    void setShape(const QPainterPath &shape)
    {
        m_shape = shape;
        // Without a compositing window manager the translucent corners would show black.
        setMask(QRegion(shape.toFillPolygon().toPolygon()));
        update();
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform);
        painter.setClipPath(m_shape);
        // Black is all that shows while there is no picture to draw.
        painter.fillRect(rect(), Qt::black);
        const QImage picture = m_latestFrame->take();
        if (picture.isNull()) {
            return;
        }
        // The picture fills the square and keeps its proportions: its middle part shows.
        const QRectF target = rect();
        // The larger scale is the one that covers the square. A 1280 × 720 picture shows its
        // middle 720 × 720 pixels, from x = 280.
        const double scale = std::max(target.width() / picture.width(), target.height() / picture.height());
        const QSizeF shown(target.width() / scale, target.height() / scale);
        const QRectF source(QPointF((picture.width() - shown.width()) / 2, (picture.height() - shown.height()) / 2),
                            shown);
        painter.drawImage(target, picture, source);
    }

private:
    // Shared with the panel and the frame handler, so it lasts as long as one of them holds it.
    std::shared_ptr<platform::LatestFrame> m_latestFrame;
    QPainterPath m_shape;
};

FacecamPreviewPanel::FacecamPreviewPanel(QObject *parent)
    : QObject(parent)
{
}

FacecamPreviewPanel::~FacecamPreviewPanel()
{
    dismiss();
}

QWidget *FacecamPreviewPanel::window() const
{
    return m_window;
}

QPainterPath FacecamPreviewPanel::maskPath(const QRectF &rect, const FacecamStyle &style)
{
    // For a width of 200, a cornerRadius of 1 gives 100 and a circle, 0.3 gives rounded corners of
    // 30, and 0 gives a plain square. The half-pixel margins below send values almost at either
    // end to the plain shapes.
    const double radius = rect.width() * 0.5 * style.cornerRadius;
    QPainterPath path;
    if (radius >= std::min(rect.width(), rect.height()) * 0.5 - 0.5) {
        path.addEllipse(rect);
    } else if (radius <= 0.5) {
        path.addRect(rect);
    } else {
        path.addRoundedRect(rect, radius, radius);
    }
    return path;
}

void FacecamPreviewPanel::show(const std::shared_ptr<platform::CameraCaptureSession> &session,
                               const FacecamStyle &style)
{
    if (!style.isVisible) {
        // The session and its handler stay in place here; the next visible showing replaces them
        // through watch().
        if (m_window) {
            m_window->hide();
        }
        return;
    }
    if (!m_window) {
        m_window = new PreviewWindow(m_latestFrame);
    }
    // Needs m_window, whose address goes into the handler.
    watch(session);
    m_window->setShape(maskPath(QRectF(m_window->rect()), style));
    // Without a screen the window keeps the place it had.
    if (const QScreen *screen = QGuiApplication::primaryScreen()) {
        m_window->setGeometry(FacecamRenderer::livePreviewScreenFrame(style, screen->availableGeometry()));
    }
    // The desktop is chosen before the window is mapped, when window managers read it.
    m_window->winId();
    platform::WindowDesktops::showOnAllDesktops(m_window->windowHandle());
    m_window->show();
    m_window->raise();
}

void FacecamPreviewPanel::dismiss()
{
    stopWatching();
    m_latestFrame->clear();
    // The QPointer turns null with this, so window() returns null and the next visible showing
    // makes a new window.
    delete m_window;
}

void FacecamPreviewPanel::watch(const std::shared_ptr<platform::CameraCaptureSession> &session)
{
    stopWatching();
    // Drops what the former session left, so that the new one does not start with an old picture.
    m_latestFrame->clear();
    m_session = session;
    if (!m_session) {
        return;
    }
    PreviewWindow *target = m_window;
    m_frameHandler = m_session->addFrameHandler([latest = m_latestFrame, target](const QImage &picture) {
        // One repaint waits at a time; it draws whatever picture is newest by then. The
        // window outlives this handler: it is removed before the window goes.
        if (latest->store(picture)) {
            // Queued, so the repaint is asked for on the window's own thread, whichever thread
            // delivers the picture.
            QMetaObject::invokeMethod(target, qOverload<>(&QWidget::update), Qt::QueuedConnection);
        }
    });
}

void FacecamPreviewPanel::stopWatching()
{
    // Both are empty before the first watch() and after a stop, so a repeated call does nothing.
    // The id is tested as an optional, so 0 counts as an id too.
    if (m_session && m_frameHandler) {
        m_session->removeFrameHandler(*m_frameHandler);
    }
    m_frameHandler.reset();
    m_session.reset();
}

} // namespace kestrik::views
