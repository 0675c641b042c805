/*
 * Covers the virtual desktop with a dimmed still picture and turns one gesture into a
 * CaptureContent. present() takes the picture, places the bar and shows the window; a mouse
 * release then becomes a region or, when the drag is too small, a window or screen. Mouse, keys
 * and buttons all end in answer(), which reports once and closes. Mouse positions arrive in window
 * coordinates and are shifted by the window's origin into desktop coordinates before a choice is
 * made.
 */
#include "views/recording/RecordingContentChooser.h"

#include "platform/X11Windows.h"
#include "views/style/TextStyle.h"

#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QWindow>

#include <algorithm>
#include <cmath>

namespace kestrik::views {

namespace {

// United screen rectangles: 1920×1080 at (0, 0) and at (1920, 0) give 3840×1080. The origin can be
// negative when a screen lies left of or above the primary one.
QRect virtualDesktop()
{
    QRect desktop;
    for (const QScreen *screen : QGuiApplication::screens()) {
        desktop = desktop.united(screen->geometry());
    }
    return desktop;
}

QScreen *screenAt(QPoint globalPoint)
{
    // No screen is found for a point in a gap between screens of different sizes; the primary one
    // serves then.
    if (QScreen *screen = QGuiApplication::screenAt(globalPoint)) {
        return screen;
    }
    return QGuiApplication::primaryScreen();
}

} // namespace

RecordingContentChooser::RecordingContentChooser(QWidget *parent)
    : QWidget(parent, Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::BypassWindowManagerHint)
{
    setObjectName(QStringLiteral("recordingContentChooser"));
    setWindowTitle(QStringLiteral("Choose what to record"));
    setAttribute(Qt::WA_DeleteOnClose);
    setMouseTracking(true);
    setCursor(Qt::CrossCursor);

    m_bar = new QWidget(this);
    m_bar->setObjectName(QStringLiteral("chooserBar"));
    m_bar->setAutoFillBackground(true);
    m_bar->setCursor(Qt::ArrowCursor);
    auto *row = new QHBoxLayout(m_bar);
    row->setContentsMargins(14, 10, 14, 10);
    row->setSpacing(12);
    m_hint = new QLabel(QStringLiteral("Drag to record a region, or click a window."), m_bar);
    m_hint->setFont(textFont(TextStyle::callout));
    row->addWidget(m_hint);
    m_entireScreen = new QPushButton(QStringLiteral("Entire Screen"), m_bar);
    m_entireScreen->setAutoDefault(false);
    row->addWidget(m_entireScreen);
    m_cancel = new QPushButton(QStringLiteral("Cancel"), m_bar);
    m_cancel->setAutoDefault(false);
    row->addWidget(m_cancel);
    // The bar's centre decides the screen here, not the pointer, while Return uses the pointer's
    // screen.
    connect(m_entireScreen, &QPushButton::clicked, this,
            [this] { chooseScreenAt(m_bar->mapToGlobal(m_bar->rect().center())); });
    connect(m_cancel, &QPushButton::clicked, this, [this] { answer(std::nullopt); });
}

void RecordingContentChooser::present()
{
    const QRect desktop = virtualDesktop();
    // A still picture of the desktop stands behind the dimming, so the chooser looks the
    // same with or without a compositing manager.
    m_desktop = QImage(desktop.size(), QImage::Format_RGB32);
    // Parts of the bounding rectangle that no screen covers stay black instead of holding
    // uninitialised pixels.
    m_desktop.fill(Qt::black);
    {
        QPainter painter(&m_desktop);
        for (QScreen *screen : QGuiApplication::screens()) {
            // Grabbed before show(), so the chooser is not in its own picture. Subtracting the
            // desktop's origin turns screen coordinates into image coordinates.
            const QPixmap shot = screen->grabWindow(0);
            painter.drawPixmap(QRect(screen->geometry().topLeft() - desktop.topLeft(), screen->geometry().size()), shot);
        }
    }
    setGeometry(desktop);
    m_bar->adjustSize();
    const QRect screen = screenAt(QCursor::pos())->geometry();
    // Child positions count from the desktop's origin. With a desktop starting at x = -1920, a
    // screen centred at 959 and a bar 400 wide, x is 959 + 1920 - 200 = 2679.
    m_bar->move(screen.center().x() - desktop.x() - m_bar->width() / 2, screen.top() - desktop.y() + 48);
    show();
    raise();
    activateWindow();
    // The window bypasses the window manager, which therefore gives it no keyboard focus; the grab
    // brings Escape and Return here. It needs a visible window, so it follows show().
    grabKeyboard();
}

std::optional<QRect> RecordingContentChooser::dragRegion(QPoint from, QPoint to, const QRect &desktop)
{
    // Sorting the corners lets the drag run in any direction. Both corners belong to the
    // rectangle: (100, 100) to (115, 115) is 16 wide and accepted, to (114, 114) is 15 and
    // refused. The limit is tested after clipping to the desktop.
    const QRect region = QRect(QPoint(std::min(from.x(), to.x()), std::min(from.y(), to.y())),
                               QPoint(std::max(from.x(), to.x()), std::max(from.y(), to.y())))
                             .intersected(desktop);
    if (region.width() < smallestRegionSide || region.height() < smallestRegionSide) {
        return std::nullopt;
    }
    return region;
}

QRect RecordingContentChooser::selection() const
{
    // The empty rectangle without a press makes paintEvent() dim the whole window.
    if (!m_pressedAt) {
        return {};
    }
    return QRect(QPoint(std::min(m_pressedAt->x(), m_pointer.x()), std::min(m_pressedAt->y(), m_pointer.y())),
                 QPoint(std::max(m_pressedAt->x(), m_pointer.x()), std::max(m_pressedAt->y(), m_pointer.y())));
}

void RecordingContentChooser::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.drawImage(0, 0, m_desktop);
    QColor dim(Qt::black);
    dim.setAlphaF(0.35);
    const QRect picked = selection();
    if (picked.isEmpty()) {
        painter.fillRect(rect(), dim);
        return;
    }
    // The picked region stays bright.
    QRegion outside(rect());
    outside -= QRegion(picked);
    painter.setClipRegion(outside);
    painter.fillRect(rect(), dim);
    painter.setClipping(false);
    painter.setPen(QPen(Qt::white, 1, Qt::DashLine));
    // A one-pixel outline is drawn one pixel past the rectangle's width and height, so shrinking
    // it keeps the line inside the picked region.
    painter.drawRect(picked.adjusted(0, 0, -1, -1));
    const QString size = QStringLiteral("%1 × %2").arg(picked.width()).arg(picked.height());
    painter.setFont(textFont(TextStyle::caption));
    painter.drawText(picked.bottomLeft() + QPoint(4, 16), size);
}

void RecordingContentChooser::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton) {
        return;
    }
    m_pressedAt = event->position().toPoint();
    m_pointer = *m_pressedAt;
}

void RecordingContentChooser::mouseMoveEvent(QMouseEvent *event)
{
    m_pointer = event->position().toPoint();
    if (m_pressedAt) {
        // Without a press nothing drawn depends on the pointer, so no repaint is asked for.
        update();
    }
}

void RecordingContentChooser::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton || !m_pressedAt) {
        return;
    }
    const QPoint from = *m_pressedAt;
    const QPoint to = event->position().toPoint();
    m_pressedAt.reset();
    // The window covers the desktop, so its top left corner is the shift from window to desktop
    // coordinates, and its geometry is the limit for the region.
    const QPoint origin = geometry().topLeft();
    if (const auto region = dragRegion(from + origin, to + origin, geometry())) {
        // A region across several screens takes the pixel ratio of the screen under its centre.
        answer(CaptureContent::region(QRectF(*region), screenAt(region->center())->devicePixelRatio()));
        return;
    }
    chooseWindowAt(to + origin);
}

void RecordingContentChooser::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Escape) {
        answer(std::nullopt);
        return;
    }
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        chooseScreenAt(QCursor::pos());
        return;
    }
    QWidget::keyPressEvent(event);
}

void RecordingContentChooser::chooseScreenAt(QPoint globalPoint)
{
    QScreen *screen = screenAt(globalPoint);
    answer(CaptureContent::screen(QRectF(screen->geometry()), screen->devicePixelRatio()));
}

void RecordingContentChooser::chooseWindowAt(QPoint globalPoint)
{
    QScreen *screen = screenAt(globalPoint);
    const double ratio = screen->devicePixelRatio();
    // The lookup works in device pixels: at ratio 2 the point (300, 200) becomes (600, 400). The
    // frame found is divided by the same ratio below, so 800×600 comes back as 400×300.
    const QPoint device(int(std::lround(globalPoint.x() * ratio)), int(std::lround(globalPoint.y() * ratio)));
    // This chooser and the app's other windows are not what the user means.
    QSet<std::uint32_t> ours;
    for (QWindow *window : QGuiApplication::topLevelWindows()) {
        // Asking winId() of a window without a platform handle would create one, so such windows
        // are passed over.
        if (window->handle() != nullptr) {
            ours.insert(static_cast<std::uint32_t>(window->winId()));
        }
    }
    const auto window = platform::X11Windows::topLevelAt(device, ours);
    if (!window) {
        // Over the bare desktop: the whole screen.
        chooseScreenAt(globalPoint);
        return;
    }
    const QRectF frame(window->frame.x() / ratio, window->frame.y() / ratio, window->frame.width() / ratio,
                       window->frame.height() / ratio);
    answer(CaptureContent::window(window->id, frame, ratio));
}

void RecordingContentChooser::answer(const std::optional<CaptureContent> &content)
{
    // Later calls are dropped, so a second click or key cannot report twice.
    if (m_answered) {
        return;
    }
    m_answered = true;
    // The keyboard is freed and the chooser hidden before the signal, so that listeners run
    // without it in the way. close() comes last because WA_DeleteOnClose then has the widget
    // deleted.
    releaseKeyboard();
    hide();
    if (content) {
        Q_EMIT chosen(*content);
    } else {
        Q_EMIT cancelled();
    }
    close();
}

} // namespace kestrik::views
