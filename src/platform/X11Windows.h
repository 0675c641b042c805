#pragma once

#include <QRect>
#include <QSet>

#include <cstdint>
#include <optional>

namespace kestrik::platform::X11Windows {

// A top-level window of the X11 display, with its frame in device pixels of the root.
struct TopLevel
{
    std::uint32_t id = 0;
    QRect frame;
};

// The topmost mapped top-level window under `devicePoint` (device pixels of the root),
// leaving out the windows in `excluded`. None outside X11 or over the bare desktop.
std::optional<TopLevel> topLevelAt(QPoint devicePoint, const QSet<std::uint32_t> &excluded);

// Whether a compositing manager runs on the display's first screen, so translucent windows
// show what lies beneath them.
bool hasCompositingManager();

} // namespace kestrik::platform::X11Windows
