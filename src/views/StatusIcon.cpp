/*
 * Draws a tick inside a rounded square, once for each of six pixel sizes, and collects the
 * drawings in one QIcon, in light ink for a dark panel and dark ink for a light one.
 */
#include "views/StatusIcon.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

namespace kestrik::views {

QIcon statusIcon(bool darkPanel)
{
    QIcon icon;
    for (const int size : {16, 22, 24, 32, 48, 64}) {
        QPixmap pixmap(size, size);
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        painter.setRenderHint(QPainter::Antialiasing);
        const QColor ink = darkPanel ? QColor(0xF2, 0xF2, 0xF2) : QColor(0x20, 0x20, 0x20);
        const qreal s = size;
        QPen pen(ink, s * 0.1, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
        painter.setPen(pen);
        painter.drawRoundedRect(QRectF(s * 0.12, s * 0.12, s * 0.76, s * 0.76), s * 0.18, s * 0.18);
        QPainterPath check;
        check.moveTo(s * 0.3, s * 0.52);
        check.lineTo(s * 0.45, s * 0.66);
        check.lineTo(s * 0.71, s * 0.36);
        painter.drawPath(check);
        // The painter has to let go of the pixmap before the icon takes it.
        painter.end();
        icon.addPixmap(pixmap);
    }
    return icon;
}

} // namespace kestrik::views
