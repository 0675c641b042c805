/*
 * Draws a branch mark as two strokes and three dots, placed by fractions of the largest 8:7
 * rectangle that fits the given bounds.
 */
#include "views/myday/GitBranchGlyph.h"

#include <QPainter>
#include <QPainterPath>

#include <algorithm>

namespace kestrik::views::GitBranchGlyph {

namespace {
constexpr qreal aspect = 8.0 / 7.0;
constexpr qreal strokeWidth = 1.8;
constexpr qreal dotFraction = 0.18;
} // namespace

QRectF fittedRect(const QRectF &bounds)
{
    // The tighter side decides: bounds of 8 × 14 give min(8, 16) = 8 wide and 7 high, with 3.5
    // left free above and below.
    const qreal width = std::min(bounds.width(), bounds.height() * aspect);
    const qreal height = width / aspect;
    return {bounds.center().x() - width / 2, bounds.center().y() - height / 2, width, height};
}

Points pointsIn(const QRectF &glyph)
{
    const auto at = [&](qreal x, qreal y) {
        return QPointF(glyph.left() + x * glyph.width(), glyph.top() + y * glyph.height());
    };
    // The order must match the fields of Points: trunk, fork, upper, lower.
    return {at(0.22, 0.50), at(0.48, 0.50), at(0.76, 0.22), at(0.76, 0.78)};
}

void paint(QPainter &painter, const QRectF &bounds, const QColor &color)
{
    const QRectF glyph = fittedRect(bounds);
    const Points p = pointsIn(glyph);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);

    QPainterPath branches;
    branches.moveTo(p.trunk);
    branches.lineTo(p.fork);
    branches.lineTo(p.upper);
    // Goes back to the fork without drawing, so the lower branch starts there and not at the upper
    // node.
    branches.moveTo(p.fork);
    branches.lineTo(p.lower);
    QPen pen(color, strokeWidth, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    pen.setMiterLimit(10);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(branches);

    // The fraction gives the dot's diameter: a glyph 16 wide has a radius of 0.18 × 16 / 2 = 1.44.
    // The stroke width does not scale.
    const qreal radius = dotFraction * glyph.width() / 2;
    painter.setPen(Qt::NoPen);
    painter.setBrush(color);
    for (const QPointF &node : {p.trunk, p.upper, p.lower}) {
        painter.drawEllipse(node, radius, radius);
    }
    painter.restore();
}

} // namespace kestrik::views::GitBranchGlyph
