/*
 * Draws a capsule with a symbol and a shortened title, and opens a menu that the caller's function
 * fills. Choosing an item does not change the chip by itself: the title changes through
 * setTitle(). sizeHint() and paintEvent() share the same paddings and shownTitle(), and must go on
 * doing so for the text to fit its capsule.
 */
#include "views/myday/FilterChip.h"

#include "views/style/FocusRing.h"
#include "views/style/PopoverColors.h"
#include "views/style/SymbolIcon.h"
#include "views/style/TextStyle.h"

#include <QEvent>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>

namespace kestrik::views {

namespace {
constexpr int paddingX = 8;
constexpr int paddingY = 5;
constexpr int spacing = 5;
} // namespace

FilterChip::FilterChip(QString symbol, QString accessibleLabel, std::function<void(QMenu *)> fill, QWidget *parent)
    : QToolButton(parent)
    , m_symbol(std::move(symbol))
    , m_menu(new QMenu(this))
{
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // Tab reaches the chip, but a mouse click does not move the keyboard to it.
    setFocusPolicy(Qt::TabFocus);
    setStyleSheet(QStringLiteral("QToolButton { border: none; padding: 0px; } "
                                 "QToolButton::menu-indicator { image: none; width: 0px; }"));
    setFont(textFont(TextStyle::caption));
    setAccessibleName(std::move(accessibleLabel));
    setMenu(m_menu);
    setPopupMode(QToolButton::InstantPopup);
    // Clearing first keeps items of an earlier opening from piling up. The function is moved into
    // the connection and lives as long as it does.
    connect(m_menu, &QMenu::aboutToShow, this, [this, fill = std::move(fill)] {
        m_menu->clear();
        fill(m_menu);
    });
}

void FilterChip::setTitle(const QString &title)
{
    if (title == m_title) {
        return;
    }
    m_title = title;
    setAccessibleDescription(title);
    // The width follows the title, so a new title needs a new layout as well as a repaint.
    updateGeometry();
    update();
}

QString FilterChip::shownTitle() const
{
    return fontMetrics().elidedText(m_title, Qt::ElideRight, maxTitleWidth);
}

QSize FilterChip::sizeHint() const
{
    const QFontMetrics metrics = fontMetrics();
    const int symbol = metrics.height();
    // The symbol is a square as high as a line of text. With a line height of 16 and a title 40
    // wide the chip is 8 + 16 + 5 + 40 + 8 = 77 wide and 5 + 16 + 5 = 26 high.
    return {paddingX + symbol + spacing + metrics.horizontalAdvance(shownTitle()) + paddingX,
            paddingY + metrics.height() + paddingY};
}

void FilterChip::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF face = rect();
    QPainterPath capsule;
    // A radius of half the height rounds both ends into half circles.
    capsule.addRoundedRect(face, face.height() / 2, face.height() / 2);
    painter.fillPath(capsule, PopoverColors::track(palette()));

    const QFontMetrics metrics = fontMetrics();
    const int symbol = metrics.height();
    const QColor text = palette().color(QPalette::Active, QPalette::WindowText);
    painter.drawPixmap(QPointF(paddingX, (height() - symbol) / 2.0),
                       SymbolIcon::pixmap(m_symbol, symbol, text, devicePixelRatioF()));
    painter.setPen(text);
    painter.setFont(font());
    const QRect titleRect(paddingX + symbol + spacing, 0, width() - (paddingX + symbol + spacing) - paddingX, height());
    painter.drawText(titleRect, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, shownTitle());
    if (hasFocus()) {
        drawFocusRing(painter, *this, face.height() / 2);
    }
}

void FilterChip::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::FontChange) {
        // Both the symbol's size and the title's width come from the font, so the old size hint no
        // longer holds.
        updateGeometry();
    }
    QToolButton::changeEvent(event);
}

} // namespace kestrik::views
