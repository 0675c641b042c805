/*
 * Computes the popover's top-left corner from an anchor rectangle, then clamps it to the available
 * area.
 */
#include "platform/PopoverPlacement.h"

#include <algorithm>

namespace kestrik::platform {

QPoint popoverPosition(std::optional<QRect> iconGeometry, QPoint cursor, QSize popoverSize, QRect availableGeometry)
{
    constexpr int gap = 4;
    const QRect anchor = (iconGeometry && iconGeometry->isValid() && !iconGeometry->isEmpty())
        ? *iconGeometry
        : QRect(cursor, QSize(1, 1));

    int x = anchor.center().x() - popoverSize.width() / 2;
    // QRect::bottom() is the last row inside, hence the + 1: an icon at y 0, 24 high, has bottom
    // 23 and puts the popover at 28.
    int y = anchor.bottom() + 1 + gap;
    // A panel in the lower half of the screen: open upwards.
    if (anchor.center().y() > availableGeometry.center().y()) {
        y = anchor.top() - gap - popoverSize.height();
    }

    const int maxX = availableGeometry.right() + 1 - popoverSize.width();
    const int maxY = availableGeometry.bottom() + 1 - popoverSize.height();
    // The inner max keeps clamp's bounds in order when the popover is larger than the area; it
    // then sits at the left edge.
    x = std::clamp(x, availableGeometry.left(), std::max(availableGeometry.left(), maxX));
    y = std::clamp(y, availableGeometry.top(), std::max(availableGeometry.top(), maxY));
    return {x, y};
}

} // namespace kestrik::platform
