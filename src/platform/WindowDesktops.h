#pragma once

#include <QtGlobal>

#include <optional>

class QWindow;

namespace kestrik::platform::WindowDesktops {

// The desktop number that stands for every virtual desktop.
inline constexpr quint32 allDesktops = 0xFFFFFFFF;

// Asks the window manager to keep `window` on every virtual desktop (X11: _NET_WM_DESKTOP
// set to all, before mapping and, for a mapped window, by request to the window manager).
// Nothing outside X11.
void showOnAllDesktops(QWindow *window);

// The window's desktop as its X11 property holds it, if set.
std::optional<quint32> desktopOf(QWindow *window);

} // namespace kestrik::platform::WindowDesktops
