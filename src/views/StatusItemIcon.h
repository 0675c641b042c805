#pragma once

#include <QIcon>
#include <QImage>
#include <QString>

namespace kestrik::views {

// The tray icon: a chevron over a bar, drawn for a light or a dark panel. Trays show no
// text beside an icon, so a badge number is painted into the icon's lower right corner.
namespace StatusItemIcon {

// One rendering at `pixelSize` × `pixelSize` device pixels.
QImage render(int pixelSize, bool darkPanel, const QString &badge);

// Renderings at the usual tray sizes.
QIcon make(bool darkPanel, const QString &badge = {});

} // namespace StatusItemIcon
} // namespace kestrik::views
