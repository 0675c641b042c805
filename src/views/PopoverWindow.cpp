#include "views/PopoverWindow.h"

#include "platform/PopoverPlacement.h"

#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QScreen>
#include <QVBoxLayout>

namespace kestrik::views {

PopoverWindow::PopoverWindow(QWidget *parent)
    : QWidget(parent, Qt::Popup | Qt::FramelessWindowHint)
{
    // The click that closes the popover must not reach what lies under it: on the tray
    // icon it would open the popover again at once.
    setAttribute(Qt::WA_NoMouseReplay);
    setObjectName(QStringLiteral("KestrikBarPopover"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    // The window follows the size its content asks for.
    layout->setSizeConstraint(QLayout::SetFixedSize);
}

void PopoverWindow::setContent(QWidget *content)
{
    if (m_content) {
        m_content->deleteLater();
    }
    m_content = content;
    if (content) {
        layout()->addWidget(content);
    }
}

void PopoverWindow::showAnchored(std::optional<QRect> iconGeometry, QPoint cursor)
{
    m_iconGeometry = iconGeometry;
    m_cursor = cursor;
    adjustSize();
    placeAnchored();
    show();
    raise();
    activateWindow();
}

void PopoverWindow::placeAnchored()
{
    const QPoint reference = m_iconGeometry ? m_iconGeometry->center() : m_cursor;
    QScreen *screen = QGuiApplication::screenAt(reference);
    if (!screen) {
        screen = QGuiApplication::primaryScreen();
    }
    const QRect available = screen ? screen->availableGeometry() : QRect(QPoint(0, 0), size());
    move(platform::popoverPosition(m_iconGeometry, m_cursor, size(), available));
}

void PopoverWindow::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // Another face or a taller page changes the size while open: without moving, a wider
    // popover under an icon at the screen's edge would run off the screen.
    if (isVisible()) {
        placeAnchored();
    }
}

void PopoverWindow::mousePressEvent(QMouseEvent *event)
{
    if (!rect().contains(event->position().toPoint())) {
        const QPoint at = event->globalPosition().toPoint();
        const Qt::MouseButton button = event->button();
        event->accept();
        close();
        Q_EMIT closedByPressOutside(at, button);
        return;
    }
    QWidget::mousePressEvent(event);
}

void PopoverWindow::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        close();
        return;
    }
    QWidget::keyPressEvent(event);
}

void PopoverWindow::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    Q_EMIT closed();
}

} // namespace kestrik::views
