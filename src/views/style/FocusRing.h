#pragma once

#include <QToolButton>

class QPainter;

namespace kestrik::views {

// The mark of the control the keyboard is on: a thin ring in the accent colour just inside
// the control's edge. Drawn by the popover's own controls, which the desktop style does not
// frame (borderless symbol buttons, flat links, painted rows).
void drawFocusRing(QPainter &painter, const QWidget &widget, qreal radius = 4.0);

// A borderless symbol button (copy, dismiss, menus) that shows the focus ring while the
// keyboard is on it.
class PlainToolButton : public QToolButton
{
    Q_OBJECT
public:
    using QToolButton::QToolButton;

protected:
    void paintEvent(QPaintEvent *event) override;
};

} // namespace kestrik::views
