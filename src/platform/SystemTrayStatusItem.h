#pragma once

#include "platform/StatusItem.h"

#include <QSystemTrayIcon>
#include <QTimer>

namespace kestrik::platform {

// The tray item through QSystemTrayIcon: XEmbed trays on X11 (which report the icon's
// geometry) and StatusNotifierItem hosts over D-Bus (which do not). Polls for a tray once a
// second while none is there.
class SystemTrayStatusItem : public StatusItem
{
    Q_OBJECT

public:
    explicit SystemTrayStatusItem(QObject *parent = nullptr);

    void setIcon(const QIcon &icon) override { m_tray.setIcon(icon); }
    void setToolTip(const QString &toolTip) override { m_tray.setToolTip(toolTip); }
    void setContextMenu(QMenu *menu) override { m_tray.setContextMenu(menu); }
    void show() override;

    [[nodiscard]] bool isShown() const override { return m_tray.isVisible(); }
    [[nodiscard]] std::optional<QRect> iconGeometry() const override;
    [[nodiscard]] std::optional<QColor> trayForeground() const override;
    [[nodiscard]] bool panelIsDark() const override;

private:
    QSystemTrayIcon m_tray;
    QTimer m_waitForTray;
};

} // namespace kestrik::platform
