/*
 * Implements a wrapping Qt layout whose row arithmetic is done by FlowRows. The size queries and
 * setGeometry() start from the same filtered list of items and their size hints, so measuring and
 * placing agree. Changes to the items or the spacing call invalidate(), which makes Qt ask for the
 * sizes again.
 */
#include "views/FlowLayout.h"

#include "support/FlowRows.h"

#include <QWidget>

#include <algorithm>

namespace kestrik::views {

namespace {

// Keeps the order of the items, so an index into the result is also an index into the list passed
// in.
std::vector<QSizeF> hints(const QList<QLayoutItem *> &items)
{
    std::vector<QSizeF> sizes;
    sizes.reserve(static_cast<std::size_t>(items.size()));
    for (const QLayoutItem *item : items) {
        sizes.emplace_back(item->sizeHint());
    }
    return sizes;
}

} // namespace

FlowLayout::FlowLayout(QWidget *parent, int spacing)
    : QLayout(parent)
    , m_spacing(spacing)
{
    setContentsMargins(0, 0, 0, 0);
}

FlowLayout::~FlowLayout()
{
    // takeAt() returns null once the list is empty, which ends the loop. Deleting a widget's
    // layout item does not delete the widget.
    while (QLayoutItem *item = takeAt(0)) {
        delete item;
    }
}

void FlowLayout::addItem(QLayoutItem *item)
{
    m_items.append(item);
    invalidate();
}

int FlowLayout::count() const
{
    return static_cast<int>(m_items.size());
}

QLayoutItem *FlowLayout::itemAt(int index) const
{
    // Null past the end is how Qt's own code notices that it has walked through all items.
    return index >= 0 && index < m_items.size() ? m_items.at(index) : nullptr;
}

QLayoutItem *FlowLayout::takeAt(int index)
{
    if (index < 0 || index >= m_items.size()) {
        return nullptr;
    }
    // The caller owns the item from here on.
    QLayoutItem *item = m_items.takeAt(index);
    invalidate();
    return item;
}

int FlowLayout::spacing() const
{
    return m_spacing;
}

void FlowLayout::setSpacing(int spacing)
{
    m_spacing = spacing;
    invalidate();
}

Qt::Orientations FlowLayout::expandingDirections() const
{
    return {};
}

bool FlowLayout::hasHeightForWidth() const
{
    return true;
}

int FlowLayout::heightForWidth(int width) const
{
    const QMargins margins = contentsMargins();
    // Margins come off before wrapping and are added back to the height: width 200 with side
    // margins of 10 wraps at 180. A width smaller than the margins counts as 0.
    const double inner = std::max(0, width - margins.left() - margins.right());
    const QSizeF size = FlowRows::sizeThatFits(hints(visibleItems()), inner, m_spacing);
    // Rounded up, so that 40.5 becomes 41 and the last row is not cut.
    return qCeil(size.height()) + margins.top() + margins.bottom();
}

QSize FlowLayout::sizeHint() const
{
    // No width limit is passed, so nothing wraps.
    const QSizeF size = FlowRows::sizeThatFits(hints(visibleItems()), std::nullopt, m_spacing);
    const QMargins margins = contentsMargins();
    return QSize(qCeil(size.width()), qCeil(size.height())).grownBy(margins);
}

QSize FlowLayout::minimumSize() const
{
    // Width and height grow independently: hints of 50 by 20 and 30 by 24 give 50 by 24.
    QSize size(0, 0);
    for (const QLayoutItem *item : visibleItems()) {
        size = size.expandedTo(item->sizeHint());
    }
    return size.grownBy(contentsMargins());
}

void FlowLayout::setGeometry(const QRect &rect)
{
    QLayout::setGeometry(rect);
    const QRect inner = rect.marginsRemoved(contentsMargins());
    // Taken once, so that items, sizes and positions below share their indexes.
    const QList<QLayoutItem *> items = visibleItems();
    const std::vector<QSizeF> sizes = hints(items);
    const std::vector<QPointF> positions = FlowRows::place(sizes, inner.width(), m_spacing, inner.topLeft());
    for (qsizetype i = 0; i < items.size(); ++i) {
        const auto at = static_cast<std::size_t>(i);
        // Centring in a row of odd height difference lands on half a pixel: round down.
        const QPoint topLeft(qFloor(positions[at].x()), qFloor(positions[at].y()));
        items[i]->setGeometry(QRect(topLeft, sizes[at].toSize()));
    }
}

// Hidden widgets take no place, as in Qt's own layouts.
QList<QLayoutItem *> FlowLayout::visibleItems() const
{
    QList<QLayoutItem *> out;
    for (QLayoutItem *item : m_items) {
        if (!item->isEmpty()) {
            out.append(item);
        }
    }
    return out;
}

} // namespace kestrik::views
