#include "views/fields/FieldChip.h"

#include "views/fields/ChipLabel.h"
#include "views/style/PlainText.h"
#include "views/style/PopoverColors.h"

#include <QPainter>
#include <QPainterPath>

namespace kestrik::views {

FieldChip::FieldChip(QWidget *parent)
    : QToolButton(parent)
{
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::TabFocus);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // The face is the whole button: no frame, no arrow of a menu.
    setStyleSheet(QStringLiteral("QToolButton { border: none; padding: 0px; } "
                                 "QToolButton::menu-indicator { image: none; width: 0px; }"));
}

void FieldChip::setFace(const ChipFace &face)
{
    if (face == m_face) {
        return;
    }
    const bool resized = ChipLabel::faceSize(face) != ChipLabel::faceSize(m_face);
    m_face = face;
    // A caption cut short is there in full on hovering.
    setToolTip(ChipLabel::isElided(face) ? plainText(face.text) : QString());
    if (resized) {
        updateGeometry();
    }
    update();
}

void FieldChip::setAccessibility(const QString &label, const QString &value)
{
    setAccessibleName(label);
    setAccessibleDescription(value);
}

QSize FieldChip::sizeHint() const
{
    return ChipLabel::faceSize(m_face);
}

void FieldChip::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    // Dimmed only when the chip itself is off (a list without statuses), not while the
    // whole composer waits under an open popover.
    if (testAttribute(Qt::WA_ForceDisabled)) {
        painter.setOpacity(0.45);
    }
    ChipLabel::paintFace(painter, rect(), m_face, palette(), devicePixelRatioF());
    if (hasFocus()) {
        painter.setRenderHint(QPainter::Antialiasing);
        const QRectF ring = QRectF(rect()).adjusted(1, 1, -1, -1);
        QPainterPath shape;
        shape.addRoundedRect(ring, ring.height() / 2, ring.height() / 2);
        painter.setPen(QPen(PopoverColors::accent(palette()), 2));
        painter.drawPath(shape);
    }
}

} // namespace kestrik::views
