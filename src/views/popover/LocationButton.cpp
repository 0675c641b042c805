/*
 * Paints a full-width button by hand: symbol at the left, elided text, chevron at the right, and a
 * rounded fill while hovered, pressed or focused. The painted text and the size hints both come
 * from font(), so the two stay in step when it changes.
 */
#include "views/popover/LocationButton.h"

#include "views/style/PopoverColors.h"
#include "views/style/SymbolIcon.h"
#include "views/style/TextStyle.h"

#include <QPainter>
#include <QPainterPath>

namespace kestrik::views {

namespace {
constexpr int spacing = 8;

int symbolSide(const QFont &font)
{
    return QFontMetrics(font).height();
}
} // namespace

LocationButton::LocationButton(QWidget *parent)
    : QAbstractButton(parent)
{
    setObjectName(QStringLiteral("locationButton"));
    setFont(textFont(TextStyle::callout));
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::TabFocus);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

QSize LocationButton::sizeHint() const
{
    const int side = symbolSide(font());
    // Reserves two symbol sides and two gaps besides the text: a side of 18 and a 100 px text ask
    // for 36 + 16 + 100 = 152 by 24.
    return {side * 2 + spacing * 2 + QFontMetrics(font()).horizontalAdvance(text()), side + 6};
}

QSize LocationButton::minimumSizeHint() const
{
    const int side = symbolSide(font());
    // Room for about six characters; the elision in paintEvent() copes with the rest.
    return {side * 2 + spacing * 2 + QFontMetrics(font()).averageCharWidth() * 6, side + 6};
}

void LocationButton::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (underMouse() || isDown() || hasFocus()) {
        QPainterPath shape;
        shape.addRoundedRect(QRectF(rect()).adjusted(-0.5, 0, 0.5, 0), 5, 5);
        painter.fillPath(shape, PopoverColors::track(palette()));
    }
    const QColor secondary = PopoverColors::secondary(palette());
    const int side = symbolSide(font());
    const int top = (height() - side) / 2;
    painter.drawPixmap(QPoint(0, top), SymbolIcon::pixmap(QStringLiteral("building.2.crop.circle"), side, secondary,
                                                         devicePixelRatioF()));

    const QFont chevronFont = textFont(TextStyle::caption, QFont::DemiBold);
    const int chevron = QFontMetrics(chevronFont).height() - 2;
    painter.drawPixmap(QPoint(width() - chevron - 2, (height() - chevron) / 2),
                       SymbolIcon::pixmap(QStringLiteral("chevron.down"), chevron, secondary, devicePixelRatioF(), 2.5));

    const int textLeft = side + spacing;
    // At a width of 200 with a side of 18 and a chevron of 12, the text starts at 26 and gets 200
    // - 26 - 8 - 12 - 2 = 152. A button narrower than its symbols gets 0 instead of a negative
    // width.
    const int textWidth = std::max(0, width() - textLeft - spacing - chevron - 2);
    painter.setPen(palette().color(QPalette::WindowText));
    painter.setFont(font());
    const QString shown = QFontMetrics(font()).elidedText(text(), Qt::ElideMiddle, textWidth);
    painter.drawText(QRect(textLeft, 0, textWidth, height()), Qt::AlignLeft | Qt::AlignVCenter, shown);
}

void LocationButton::enterEvent(QEnterEvent *event)
{
    update();
    QAbstractButton::enterEvent(event);
}

void LocationButton::leaveEvent(QEvent *event)
{
    update();
    QAbstractButton::leaveEvent(event);
}

} // namespace kestrik::views
