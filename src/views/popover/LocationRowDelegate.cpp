/*
 * Draws the rows of the picker's list and turns mouse releases on them into rowClicked or
 * starClicked, leaving any change of data to whoever listens. One chain of rectangles ties it
 * together: the cell loses its bottom gap to give the row, the row loses its padding to give the
 * content, and the star sits at the content's right end. Painting, clicks and tooltips derive the
 * star from that chain, so a changed constant moves what is drawn and what can be hit together.
 * sizeHint adds up the same constants and fonts that paint uses, and the two have to stay in step.
 */
#include "views/popover/LocationRowDelegate.h"

#include "views/popover/LocationRowsModel.h"
#include "views/style/PopoverColors.h"
#include "views/style/SymbolIcon.h"
#include "views/style/TextStyle.h"

#include <QAbstractItemView>
#include <QFontMetrics>
#include <QHelpEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QToolTip>

namespace kestrik::views {

namespace {
constexpr int paddingX = 6;
constexpr int paddingY = 4;
constexpr int spacing = 6;
constexpr int lineSpacing = 1;
constexpr int starSize = 14;
constexpr int starSlop = 4;
constexpr qreal cornerRadius = 6.0;
// The gap between two rows, left at the bottom of each row's cell.
constexpr int rowGap = 2;

// The star of a quick link, in the warm yellow of a favourite mark on both light and dark
// panels.
QColor bookmarkYellow()
{
    return QColor(0xFF, 0xC1, 0x07);
}

QRect rowArea(const QRect &cell)
{
    return cell.adjusted(0, 0, 0, -rowGap);
}

QRect contentRect(const QRect &rowRect)
{
    return rowRect.adjusted(paddingX, paddingY, -paddingX, -paddingY);
}
} // namespace

LocationRowDelegate::LocationRowDelegate(QObject *parent)
    : QStyledItemDelegate(parent)
{
}

QRect LocationRowDelegate::starRect(const QRect &rowRect)
{
    const QRect content = contentRect(rowRect);
    // QRect::right() is the last column inside the rectangle, hence the + 1. For a 300 by 38 row
    // at the origin the content spans x 6 to 293 and y 4 to 33, so the star starts at x 293 - 14 +
    // 1 = 280 and y 18 - 7 + 1 = 12, with 8 pixels of content above and below it.
    return {content.right() - starSize + 1, content.center().y() - starSize / 2 + 1, starSize, starSize};
}

QRect LocationRowDelegate::starRectInCell(const QRect &cell)
{
    return starRect(rowArea(cell));
}

QRect LocationRowDelegate::starHitRect(const QRect &rowRect)
{
    // The slop turns the 14 pixel star into a 22 pixel square for the mouse; the cut to the row
    // keeps that square out of the gap and the neighbouring rows.
    return starRect(rowRect).adjusted(-starSlop, -starSlop, starSlop, starSlop).intersected(rowRect);
}

QPixmap LocationRowDelegate::symbol(const QString &name, int size, const QColor &color, qreal ratio,
                                    qreal strokeWidth) const
{
    // The key holds everything that shapes the pixmap, so a new palette colour or a screen with
    // another pixel ratio gets its own entry instead of a stale image. An argument added to this
    // method has to join the key.
    const QString key =
        QStringLiteral("%1|%2|%3|%4|%5").arg(name).arg(size).arg(color.rgba()).arg(ratio).arg(strokeWidth);
    auto it = m_symbols.constFind(key);
    if (it == m_symbols.cend()) {
        it = m_symbols.insert(key, SymbolIcon::pixmap(name, size, color, ratio, strokeWidth));
    }
    return *it;
}

void LocationRowDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    const QPalette &palette = option.palette;
    const QRect row = rowArea(option.rect);
    const bool selected = index.data(LocationRowsModel::SelectedRole).toBool();
    const qreal ratio = painter->device() != nullptr ? painter->device()->devicePixelRatioF() : 1.0;

    QPainterPath shape;
    // The inset is half the ring's 1.5 pen width: the stroke is centred on the path and would
    // otherwise spill over the row's edge.
    shape.addRoundedRect(QRectF(row).adjusted(0.75, 0.75, -0.75, -0.75), cornerRadius, cornerRadius);
    const bool keyboardRow = m_keyboardRow.isValid() && m_keyboardRow == index;
    if (keyboardRow) {
        painter->fillPath(shape, PopoverColors::track(palette));
    }
    // Painted over the keyboard fill and under the ring, so a row that is both selected and
    // current shows all three. The low alpha lets the fill below show through.
    if (selected) {
        QColor wash = PopoverColors::accent(palette);
        wash.setAlphaF(0.08f);
        painter->fillPath(shape, wash);
    }
    if (keyboardRow) {
        painter->setPen(QPen(PopoverColors::accent(palette), 1.5));
        painter->drawPath(shape);
    }

    const QRect content = contentRect(row);
    const QRect star = starRect(row);
    // The text gets what is left of the star: in a 300 pixel wide row that is 280 - 6 - 6 = 268
    // pixels from x 6.
    QRect label(content.left(), content.top(), star.left() - spacing - content.left(), content.height());

    if (selected) {
        const QFont checkFont = textFont(TextStyle::caption, QFont::Bold);
        const int checkSize = QFontMetrics(checkFont).ascent();
        const QRect check(label.right() - checkSize + 1, label.center().y() - checkSize / 2 + 1, checkSize, checkSize);
        painter->drawPixmap(
            check, symbol(QStringLiteral("checkmark"), checkSize, PopoverColors::accent(palette), ratio, 3.0));
        // Only the right edge moves, so names start at the same x in selected and other rows. This
        // has to come before the texts are drawn, as both are elided to the label's width.
        label.setRight(check.left() - spacing);
    }

    const QFont nameFont = textFont(TextStyle::body);
    const QFont pathFont = textFont(TextStyle::caption);
    const QFontMetrics nameMetrics(nameFont);
    const QFontMetrics pathMetrics(pathFont);
    const int textHeight = nameMetrics.height() + lineSpacing + pathMetrics.height();
    // Name and path are centred as one block. With content from y 4 to 33 and a 30 pixel block
    // this gives 18 - 15 + 1 = 4, the content's top.
    const int top = label.center().y() - textHeight / 2 + 1;

    painter->setFont(nameFont);
    // The colour comes from the Active group whatever state the view is in, so names keep it when
    // the window loses focus.
    painter->setPen(palette.color(QPalette::Active, QPalette::Text));
    const QRect nameRect(label.left(), top, label.width(), nameMetrics.height());
    painter->drawText(nameRect, Qt::AlignLeft | Qt::AlignVCenter,
                      nameMetrics.elidedText(index.data(Qt::DisplayRole).toString(), Qt::ElideRight, label.width()));

    painter->setFont(pathFont);
    painter->setPen(PopoverColors::secondary(palette));
    const QRect pathRect(label.left(), nameRect.bottom() + 1 + lineSpacing, label.width(), pathMetrics.height());
    painter->drawText(pathRect, Qt::AlignLeft | Qt::AlignVCenter,
                      pathMetrics.elidedText(index.data(LocationRowsModel::PathRole).toString(), Qt::ElideRight,
                                             label.width()));

    const bool bookmarked = index.data(LocationRowsModel::BookmarkedRole).toBool();
    painter->drawPixmap(star, bookmarked ? symbol(QStringLiteral("star.fill"), starSize, bookmarkYellow(), ratio, 2.0)
                                         : symbol(QStringLiteral("star"), starSize, PopoverColors::secondary(palette),
                                                  ratio, 2.0));
    painter->restore();
}

// The height ignores the index, so all rows are equally high. A 30 pixel text block gives 2 * 4 +
// 30 + 2 = 40, of which paint leaves the last 2 empty; with very small fonts the star's 14 pixels
// set the height instead.
QSize LocationRowDelegate::sizeHint(const QStyleOptionViewItem &, const QModelIndex &) const
{
    const int text = QFontMetrics(textFont(TextStyle::body)).height() + lineSpacing
                   + QFontMetrics(textFont(TextStyle::caption)).height();
    // The list stretches each row to its viewport but never narrows one below this width,
    // which it asks for once, passing the width it has at that moment: before the scroll bar
    // appears, its full width. The painting is clipped to the viewport while clicks follow
    // the wider row, which put the star that takes clicks a scroll bar's width right of the
    // drawn one. So only the star and its padding are asked for.
    return {2 * paddingX + starSize, 2 * paddingY + std::max(text, starSize) + rowGap};
}

bool LocationRowDelegate::editorEvent(QEvent *event, QAbstractItemModel *, const QStyleOptionViewItem &option,
                                      const QModelIndex &index)
{
    // Presses and double clicks are reported as handled but do nothing here; the choice falls on
    // the release. Other events, such as key presses, are declined.
    if (event->type() != QEvent::MouseButtonRelease) {
        return event->type() == QEvent::MouseButtonPress || event->type() == QEvent::MouseButtonDblClick;
    }
    const auto *mouse = static_cast<QMouseEvent *>(event);
    const QPoint position = mouse->position().toPoint();
    // The test uses the whole cell, so a release in the gap below a row still counts for that row.
    if (mouse->button() != Qt::LeftButton || !option.rect.contains(position)) {
        return false;
    }
    if (starHitRect(rowArea(option.rect)).contains(position)) {
        // A list without a web address has no quick-link state; its star does nothing.
        if (index.data(LocationRowsModel::BookmarkableRole).toBool()) {
            Q_EMIT starClicked(index);
        }
        // Handled whether or not a signal went out, so a click on the star never also chooses the
        // row.
        return true;
    }
    Q_EMIT rowClicked(index);
    return true;
}

bool LocationRowDelegate::helpEvent(QHelpEvent *event, QAbstractItemView *view, const QStyleOptionViewItem &option,
                                    const QModelIndex &index)
{
    // Uses the same area as clicks, so the tip appears just where a click would reach the star.
    if (event->type() == QEvent::ToolTip && starHitRect(rowArea(option.rect)).contains(event->pos())) {
        QToolTip::showText(event->globalPos(), index.data(LocationRowsModel::StarHelpRole).toString(), view);
        return true;
    }
    // Elsewhere in the row, a tip left over from the star is taken down.
    QToolTip::hideText();
    event->ignore();
    return true;
}

} // namespace kestrik::views
