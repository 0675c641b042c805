#pragma once

#include <QPoint>
#include <QRect>
#include <QSize>

#include <optional>

namespace kestrik::platform {

// Where the popover window opens: under the tray icon when the tray reports its geometry
// (XEmbed trays do; the D-Bus tray protocol never does), else at the mouse pointer; above
// the anchor when the panel is at the bottom of the screen; always kept inside the screen's
// available area.
QPoint popoverPosition(std::optional<QRect> iconGeometry, QPoint cursor, QSize popoverSize, QRect availableGeometry);

} // namespace kestrik::platform
