#pragma once

#include <QColor>
#include <QString>

namespace kestrik::platform {

// Whether the tray's panel is dark. Most desktops draw their panel dark whatever the
// window theme (GNOME, Xfce, Cinnamon, MATE, LXQt); Plasma's panel follows the colour
// scheme, so there the window colour decides. `currentDesktop` is XDG_CURRENT_DESKTOP.
bool panelIsDark(const QString &currentDesktop, const QColor &windowColor);

} // namespace kestrik::platform
