/*
 * Decides from the desktop's name, and on KDE from the window colour's lightness, whether the
 * panel is dark.
 */
#include "platform/PanelTheme.h"

#include <QStringList>

namespace kestrik::platform {

bool panelIsDark(const QString &currentDesktop, const QColor &windowColor)
{
    const QStringList desktops = currentDesktop.split(QLatin1Char(':'), Qt::SkipEmptyParts);
    for (const QString &desktop : desktops) {
        if (desktop.compare(QLatin1String("KDE"), Qt::CaseInsensitive) == 0) {
            // Lightness runs from 0 to 255, so 127 is dark and 128 is light.
            return windowColor.lightness() < 128;
        }
    }
    return true;
}

} // namespace kestrik::platform
