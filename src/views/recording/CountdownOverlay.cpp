/*
 * Draws a number over one screen and counts it down with a one-second timer. start() settles the
 * geometry, the translucency and the desktops before the window shows; tick() then lowers the
 * count until it reaches 0, closes the window and runs the completion. A count of 0 or less ends
 * at once, inside start().
 */
#include "views/recording/CountdownOverlay.h"

#include "platform/WindowDesktops.h"
#include "platform/X11Windows.h"

#include <QCursor>
#include <QGuiApplication>
#include <QLocale>
#include <QPainter>
#include <QPainterPath>
#include <QScreen>

namespace kestrik::views {

namespace {
constexpr int numberPointSize = 120;
}

CountdownOverlay::CountdownOverlay(int seconds, std::function<void()> onComplete, QWidget *parent)
    : QWidget(parent, Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::BypassWindowManagerHint
                          | Qt::WindowTransparentForInput | Qt::WindowDoesNotAcceptFocus)
    , m_remaining(seconds)
    , m_onComplete(std::move(onComplete))
{
    setObjectName(QStringLiteral("recordingCountdown"));
    setWindowTitle(QStringLiteral("Recording countdown"));
    setAttribute(Qt::WA_ShowWithoutActivating);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    // close() leaves the deletion to the event loop, so the overlay has to be made with new.
    setAttribute(Qt::WA_DeleteOnClose);
    m_timer.setInterval(1000);
    connect(&m_timer, &QTimer::timeout, this, &CountdownOverlay::tick);
}

void CountdownOverlay::start()
{
    QScreen *screen = QGuiApplication::screenAt(QCursor::pos());
    if (screen == nullptr) {
        screen = QGuiApplication::primaryScreen();
    }
    setGeometry(screen ? screen->geometry() : QRect());
    m_translucent = platform::X11Windows::hasCompositingManager() || QGuiApplication::platformName() != QLatin1String("xcb");
    if (m_translucent) {
        // This has to be set before winId() makes the native window.
        setAttribute(Qt::WA_TranslucentBackground);
    } else {
        // The plate is worked out from rect(), so the geometry must already be set here.
        setMask(QRegion(numberPlate()));
    }
    // Makes the native window now, so that windowHandle() is not null before show().
    winId();
    platform::WindowDesktops::showOnAllDesktops(windowHandle());
    show();
    if (m_remaining <= 0) {
        tick();
        return;
    }
    m_timer.start();
}

QRect CountdownOverlay::numberPlate() const
{
    const int side = 240;
    // On a 1920 × 1080 screen the centre is (959, 539), so the plate starts at (839, 419).
    return QRect(rect().center() - QPoint(side / 2, side / 2), QSize(side, side));
}

void CountdownOverlay::tick()
{
    // From 3 the timeouts give 2, 1 and 0, so the window closes about three seconds after the
    // start. A count that starts at 0 or below is not lowered further.
    if (m_remaining >= 1) {
        --m_remaining;
        update();
    }
    if (m_remaining > 0) {
        return;
    }
    m_timer.stop();
    close();
    // The callback is taken out of the member before it is called, so another tick would find
    // none, and no member is used after it.
    if (const auto done = std::exchange(m_onComplete, {})) {
        done();
    }
}

void CountdownOverlay::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QColor dim(Qt::black);
    // The same flag chose the mask in start(): the dimming covers the whole window, while the
    // plate fills just the part the mask leaves.
    if (m_translucent) {
        dim.setAlphaF(0.35);
        painter.fillRect(rect(), dim);
    } else {
        QPainterPath plate;
        plate.addRoundedRect(numberPlate(), 28, 28);
        painter.fillPath(plate, QColor(40, 40, 40));
    }
    QFont font = this->font();
    font.setPointSize(numberPointSize);
    font.setBold(true);
    painter.setFont(font);
    const QString number = QLocale().toString(m_remaining);
    // A soft shadow keeps the number readable over light content.
    QColor shadow(Qt::black);
    shadow.setAlphaF(0.33);
    painter.setPen(shadow);
    painter.drawText(rect().translated(0, 2), Qt::AlignCenter, number);
    painter.setPen(Qt::white);
    painter.drawText(rect(), Qt::AlignCenter, number);
}

} // namespace kestrik::views
