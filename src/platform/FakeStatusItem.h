/*
 * Replaces the desktop's tray in tests. The program's setters record what they are given for the
 * test to read back, while the test's own setters decide what the program is told about geometry,
 * panel and colour. Clicks are emitted on request, whether or not the item was shown.
 */
#pragma once

#include "platform/StatusItem.h"

namespace kestrik::platform {

// A tray item for tests: keeps what it was given and clicks on request.
class FakeStatusItem : public StatusItem
{
    Q_OBJECT

public:
    using StatusItem::StatusItem;

    // Counts each call, even one with the same icon, so a test can notice needless updates.
    void setIcon(const QIcon &icon) override { m_icon = icon; ++m_iconChanges; }
    void setToolTip(const QString &toolTip) override { m_toolTip = toolTip; }
    void setContextMenu(QMenu *menu) override { m_menu = menu; }
    void show() override
    {
        // Set before the signal, so a directly connected slot already sees isShown() as true.
        m_shown = true;
        Q_EMIT shown();
    }

    [[nodiscard]] bool isShown() const override { return m_shown; }
    [[nodiscard]] std::optional<QRect> iconGeometry() const override { return m_geometry; }
    [[nodiscard]] std::optional<QColor> trayForeground() const override { return m_foreground; }
    [[nodiscard]] bool panelIsDark() const override { return m_dark; }

    void setIconGeometry(std::optional<QRect> geometry) { m_geometry = geometry; }
    void setPanelDark(bool dark) { m_dark = dark; }
    void setTrayForeground(std::optional<QColor> color) { m_foreground = color; }
    void click() { Q_EMIT clicked(); }

    [[nodiscard]] const QIcon &icon() const { return m_icon; }
    [[nodiscard]] int iconChanges() const { return m_iconChanges; }
    [[nodiscard]] const QString &toolTip() const { return m_toolTip; }
    [[nodiscard]] QMenu *contextMenu() const { return m_menu; }

private:
    QIcon m_icon;
    int m_iconChanges = 0;
    QString m_toolTip;
    // Not owned: the fake neither deletes nor opens the menu.
    QMenu *m_menu = nullptr;
    bool m_shown = false;
    bool m_dark = true;
    std::optional<QColor> m_foreground;
    std::optional<QRect> m_geometry;
};

} // namespace kestrik::platform
