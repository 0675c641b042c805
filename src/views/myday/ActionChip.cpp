/*
 * Draws a small tool button by hand and hangs on it a menu that is made on demand. The setters
 * store what paintEvent() reads and ask for a repaint. A factory given to setChipMenu() already
 * counts as a menu for the width and the chevron, and chipMenu() turns it into a real one at the
 * first press, key or request.
 */
#include "views/myday/ActionChip.h"

#include "views/myday/GitBranchGlyph.h"
#include "views/style/FocusRing.h"
#include "views/style/PopoverColors.h"
#include "views/style/SymbolIcon.h"

#include <QMenu>
#include <QPainter>
#include <QPainterPath>

#include <utility>

namespace kestrik::views {

namespace {
constexpr int chipHeight = 24;
constexpr int plainWidth = 28;
constexpr int symbolSize = 11;
constexpr int chevronSize = 7;
constexpr int menuPadding = 7;
constexpr int menuSpacing = 3;
constexpr qreal cornerRadius = 7;
constexpr QSize glyphFrame{18, 14};
// Semibold symbols, and a bold chevron, on the icons' 24-unit grid.
constexpr qreal semiboldStroke = 2.5;
constexpr qreal boldStroke = 3.0;
} // namespace

ActionChip::ActionChip(QWidget *parent)
    : QToolButton(parent)
{
    setCursor(Qt::PointingHandCursor);
    // The chip draws all of itself (paintEvent), the menu's chevron included: no style
    // sheet, which would cost every row of a long list a style of its own.
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void ActionChip::setSymbol(const QString &symbol, const QColor &tint)
{
    if (symbol == m_symbol && tint == m_tint) {
        return;
    }
    m_symbol = symbol;
    m_tint = tint;
    update();
}

void ActionChip::setDrawsBranchGlyph(bool draws)
{
    m_drawsBranchGlyph = draws;
    update();
}

void ActionChip::setHelp(const QString &help)
{
    setToolTip(help);
    setAccessibleName(help);
}

void ActionChip::setChipMenu(std::function<QMenu *()> make)
{
    m_makeMenu = std::move(make);
    setPopupMode(QToolButton::InstantPopup);
    // The chevron widens the chip from 28 to 7 + 11 + 3 + 7 + 7 = 35, so a layout has to ask for
    // the size again.
    updateGeometry();
}

QMenu *ActionChip::chipMenu()
{
    if (menu() == nullptr && m_makeMenu) {
        // The factory is taken out of the member before it runs, so it runs once and what it
        // captured is released afterwards.
        setMenu(std::exchange(m_makeMenu, nullptr)());
    }
    return menu();
}

void ActionChip::mousePressEvent(QMouseEvent *event)
{
    // The menu must be there before the base class handles the press, since that is where
    // QToolButton opens it.
    chipMenu();
    QToolButton::mousePressEvent(event);
}

void ActionChip::keyPressEvent(QKeyEvent *event)
{
    chipMenu();
    QToolButton::keyPressEvent(event);
}

QSize ActionChip::sizeHint() const
{
    if (hasChipMenu()) {
        return {menuPadding + symbolSize + menuSpacing + chevronSize + menuPadding, chipHeight};
    }
    return {plainWidth, chipHeight};
}

void ActionChip::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (!isEnabled()) {
        painter.setOpacity(0.45);
    }
    const QRectF face = rect();
    QPainterPath shape;
    shape.addRoundedRect(face, cornerRadius, cornerRadius);
    painter.fillPath(shape, PopoverColors::track(palette()));

    const QColor text = palette().color(QPalette::Active, QPalette::WindowText);
    const QColor ink = m_tint.isValid() ? m_tint : text;
    const qreal ratio = devicePixelRatioF();
    // The pixmap is made for the screen's pixel ratio, so that symbols stay sharp on scaled
    // displays.
    const auto drawSymbol = [&](const QString &symbol, int size, const QColor &color, qreal stroke, QPointF topLeft) {
        painter.drawPixmap(topLeft, SymbolIcon::pixmap(symbol, size, color, ratio, stroke));
    };
    const qreal middle = face.center().y();
    // A menu comes before the other two cases: the branch glyph is drawn only on a chip with
    // neither a menu nor a symbol. In the 24 high face the 11 high symbol starts at 12 - 5.5 =
    // 6.5.
    if (hasChipMenu()) {
        qreal x = menuPadding;
        drawSymbol(m_symbol, symbolSize, ink, semiboldStroke, QPointF(x, middle - symbolSize / 2.0));
        x += symbolSize + menuSpacing;
        drawSymbol(QStringLiteral("chevron.down"), chevronSize, PopoverColors::secondary(palette()), boldStroke,
                   QPointF(x, middle - chevronSize / 2.0));
    } else if (!m_symbol.isEmpty()) {
        drawSymbol(m_symbol, symbolSize, ink, semiboldStroke,
                   face.center() - QPointF(symbolSize / 2.0, symbolSize / 2.0));
    } else if (m_drawsBranchGlyph) {
        const QRectF frame(face.center() - QPointF(glyphFrame.width() / 2.0, glyphFrame.height() / 2.0), glyphFrame);
        GitBranchGlyph::paint(painter, frame, text);
    }
    if (hasFocus()) {
        // Undoes the dimming of a disabled chip, so the ring is drawn at full strength.
        painter.setOpacity(1.0);
        drawFocusRing(painter, *this, cornerRadius);
    }
}

} // namespace kestrik::views
