#pragma once

#include <QColor>
#include <QIcon>
#include <QImage>
#include <QString>

#include <optional>

namespace kestrik::views {

// The tray icon: a chevron over a bar. Trays show no text beside an icon, so a badge number
// is painted into the icon's lower right corner.
namespace StatusItemIcon {

// The colours of the glyph. With a colour the tray host asks for, the glyph is drawn in it
// alone; without one the panel's shade is only a guess, so the glyph gets an outline of the
// opposite shade and reads on a light panel as on a dark one.
struct Ink
{
    QColor stroke;
    std::optional<QColor> outline;

    static Ink forTray(const std::optional<QColor> &publishedForeground, bool panelLooksDark);

    bool operator==(const Ink &) const = default;
};

// One rendering at `pixelSize` × `pixelSize` device pixels.
QImage render(int pixelSize, const Ink &ink, const QString &badge);

// Renderings at the usual tray sizes.
QIcon make(const Ink &ink, const QString &badge = {});

} // namespace StatusItemIcon
} // namespace kestrik::views
