/*
 * Paints an accent-coloured ring over a control's finished drawing while that control has the
 * focus.
 */
#include "views/style/FocusRing.h"

#include "views/style/PopoverColors.h"

#include <QPainter>

namespace kestrik::views {

void drawFocusRing(QPainter &painter, const QWidget &widget, qreal radius)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(PopoverColors::accent(widget.palette()), 1.5));
    painter.setBrush(Qt::NoBrush);
    // A stroke is centred on its path, so the inset of 0.75, half the 1.5 pen, keeps it inside the
    // widget.
    painter.drawRoundedRect(QRectF(widget.rect()).adjusted(0.75, 0.75, -0.75, -0.75), radius, radius);
    painter.restore();
}

void PlainToolButton::paintEvent(QPaintEvent *event)
{
    QToolButton::paintEvent(event);
    if (hasFocus()) {
        QPainter painter(this);
        drawFocusRing(painter, *this);
    }
}

} // namespace kestrik::views
