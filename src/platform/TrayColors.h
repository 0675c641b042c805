#pragma once

#include <QColor>

#include <cstdint>
#include <optional>
#include <vector>

namespace kestrik::platform {

// The colour an X11 tray host asks its icons to be drawn in: the foreground of the
// `_NET_SYSTEM_TRAY_COLORS` property that the owner of the tray selection may publish
// (twelve 16-bit channels: foreground, error, warning and success). None off X11, without a
// tray, or when the host publishes nothing.
std::optional<QColor> publishedTrayForeground();

// The foreground of the property's values; none unless they hold at least its three channels.
std::optional<QColor> trayForegroundFrom(const std::vector<std::uint32_t> &values);

} // namespace kestrik::platform
