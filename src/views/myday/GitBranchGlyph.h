#pragma once

#include <QColor>
#include <QPointF>
#include <QRectF>

class QPainter;

namespace kestrik::views::GitBranchGlyph {

// The Git branch mark of the "Copy Git branch name" button: a trunk node on the left, a fork,
// and two branch nodes on the right, stroked and dotted in one colour. It keeps its aspect
// of 8 wide to 7 high inside whatever room it is given (16 × 14 in an 18 × 14 frame).

// The part of `bounds` the glyph takes: the largest 8:7 rectangle, centred.
QRectF fittedRect(const QRectF &bounds);

// The trunk node, the fork, the upper and the lower branch node in a glyph drawn at `glyph`.
struct Points
{
    QPointF trunk;
    QPointF fork;
    QPointF upper;
    QPointF lower;
};
Points pointsIn(const QRectF &glyph);

void paint(QPainter &painter, const QRectF &bounds, const QColor &color);

} // namespace kestrik::views::GitBranchGlyph
