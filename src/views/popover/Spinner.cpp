/*
 * Draws a faint ring with a stronger arc over it, turned by a timer that runs only between show
 * and hide.
 */
#include "views/popover/Spinner.h"

#include "views/style/PopoverColors.h"

#include <QPainter>

namespace kestrik::views {

Spinner::Spinner(int size, QWidget *parent)
    : QWidget(parent)
{
    setFixedSize(size, size);
    setAccessibleName(QStringLiteral("In progress"));
    m_timer.setInterval(50);
    connect(&m_timer, &QTimer::timeout, this, [this] {
        // 30 degrees every 50 ms is twelve steps, or 600 ms, a turn.
        m_angle = (m_angle + 30) % 360;
        update();
    });
}

void Spinner::setColor(const QColor &color)
{
    m_color = color;
    update();
}

void Spinner::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // An eighth of the width, at least 1.5: 16 pixels give a pen of 2, and the box shrinks by 1
    // per side so the stroke isn't clipped.
    const qreal pen = std::max(1.5, width() / 8.0);
    const QRectF box = QRectF(rect()).adjusted(pen / 2, pen / 2, -pen / 2, -pen / 2);
    QColor faint = m_color.isValid() ? m_color : PopoverColors::secondary(palette());
    QColor strong = faint;
    faint.setAlphaF(faint.alphaF() * 0.25f);
    painter.setPen(QPen(faint, pen));
    painter.drawEllipse(box);
    painter.setPen(QPen(strong, pen, Qt::SolidLine, Qt::RoundCap));
    // Qt counts sixteenths of a degree counter-clockwise, so the negated start turns the arc
    // clockwise.
    painter.drawArc(box, -m_angle * 16, 100 * 16);
}

void Spinner::showEvent(QShowEvent *event)
{
    m_timer.start();
    QWidget::showEvent(event);
}

void Spinner::hideEvent(QHideEvent *event)
{
    m_timer.stop();
    QWidget::hideEvent(event);
}

} // namespace kestrik::views
