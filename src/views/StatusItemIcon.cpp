/*
 * Paints a chevron over a bar, and a red badge when there is text for one, into square images.
 * Ink::forTray chooses the colours, render makes one image with them, and make gathers renderings
 * of eight sizes in a QIcon. The drawing code works in grid units throughout; the painter's scale
 * in render turns them into pixels.
 */
#include "views/StatusItemIcon.h"

#include <QFont>
#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

namespace kestrik::views::StatusItemIcon {

namespace {
// The glyph is designed on an 18 × 18 grid with its origin at the lower left.
constexpr qreal grid = 18.0;

constexpr qreal strokeWidth = 2.2;
// Each side of the stroke; the outlines of the chevron and of the bar just meet.
constexpr qreal outlineWidth = 1.1;

const QColor lightInk(0xF5, 0xF5, 0xF5);
const QColor darkInk(0x1D, 0x1D, 0x1F);

QPointF flipped(qreal x, qreal y)
{
    // The grid counts y upwards and QPainter downwards, so (9, 13.5) becomes (9, 4.5).
    return {x, grid - y};
}

void drawGlyph(QPainter &painter, const QColor &color, qreal width)
{
    painter.setPen(QPen(color, width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    QPainterPath chevron;
    chevron.moveTo(flipped(4, 8.5));
    chevron.lineTo(flipped(9, 13.5));
    chevron.lineTo(flipped(14, 8.5));
    painter.drawPath(chevron);
    painter.drawLine(flipped(4, 4), flipped(14, 4));
}
} // namespace

Ink Ink::forTray(const std::optional<QColor> &publishedForeground, bool panelLooksDark)
{
    // An invalid QColor is treated like a missing one.
    if (publishedForeground && publishedForeground->isValid()) {
        return {*publishedForeground, std::nullopt};
    }
    return panelLooksDark ? Ink{lightInk, darkInk} : Ink{darkInk, lightInk};
}

QImage render(int pixelSize, const Ink &ink, const QString &badge)
{
    QImage image(pixelSize, pixelSize, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.scale(pixelSize / grid, pixelSize / grid);

    if (ink.outline) {
        // Drawn first and wider, so that the stroke covers its middle: 2.2 + 2 × 1.1 = 4.4 leaves
        // 1.1 showing on each side.
        drawGlyph(painter, *ink.outline, strokeWidth + 2 * outlineWidth);
    }
    drawGlyph(painter, ink.stroke, strokeWidth);

    const QString number = badge.trimmed();
    if (!number.isEmpty()) {
        QFont font;
        font.setBold(true);
        // In grid units: a 36 pixel image doubles it to 16 pixels.
        font.setPixelSize(8);
        const QFontMetricsF metrics(font);
        const qreal height = 10.0;
        // Never narrower than it is high, so short text gets a full circle; longer text widens the
        // pill to the left.
        const qreal width = std::max(height, metrics.horizontalAdvance(number) + 4.0);
        const QRectF pill(grid - width, grid - height, width, height);
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor(0xE5, 0x39, 0x35));
        painter.drawRoundedRect(pill, height / 2, height / 2);
        painter.setPen(Qt::white);
        painter.setFont(font);
        painter.drawText(pill, Qt::AlignCenter, number);
    }
    painter.end();
    return image;
}

QIcon make(const Ink &ink, const QString &badge)
{
    QIcon icon;
    for (const int size : {16, 18, 22, 24, 32, 36, 48, 64}) {
        icon.addPixmap(QPixmap::fromImage(render(size, ink, badge)));
    }
    return icon;
}

} // namespace kestrik::views::StatusItemIcon
