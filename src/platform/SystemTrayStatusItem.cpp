#include "platform/SystemTrayStatusItem.h"

#include "platform/PanelTheme.h"
#include "platform/TrayColors.h"

#include <QGuiApplication>
#include <QPalette>

namespace kestrik::platform {

SystemTrayStatusItem::SystemTrayStatusItem(QObject *parent)
    : StatusItem(parent)
{
    connect(&m_tray, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        // Every left press on the icon is a click. Qt reports a press that follows the
        // previous one within the double-click time as a double click instead, also when
        // that previous press went to the open popover and closed it: the icon then saw no
        // first click, and the popover would stay closed. The right click opens the context
        // menu by itself.
        if (reason == QSystemTrayIcon::Trigger || reason == QSystemTrayIcon::DoubleClick) {
            Q_EMIT clicked();
        }
    });
    m_waitForTray.setInterval(1000);
    connect(&m_waitForTray, &QTimer::timeout, this, [this] {
        if (QSystemTrayIcon::isSystemTrayAvailable()) {
            m_waitForTray.stop();
            m_tray.show();
            Q_EMIT shown();
        }
    });
}

void SystemTrayStatusItem::show()
{
    if (QSystemTrayIcon::isSystemTrayAvailable()) {
        m_tray.show();
        Q_EMIT shown();
    } else {
        m_waitForTray.start();
    }
}

std::optional<QRect> SystemTrayStatusItem::iconGeometry() const
{
    const QRect geometry = m_tray.geometry();
    if (!geometry.isValid() || geometry.isEmpty()) {
        return std::nullopt;
    }
    return geometry;
}

std::optional<QColor> SystemTrayStatusItem::trayForeground() const
{
    return publishedTrayForeground();
}

bool SystemTrayStatusItem::panelIsDark() const
{
    return platform::panelIsDark(qEnvironmentVariable("XDG_CURRENT_DESKTOP"),
                                 QGuiApplication::palette().color(QPalette::Window));
}

} // namespace kestrik::platform
