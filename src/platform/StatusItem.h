#pragma once

#include <QColor>
#include <QIcon>
#include <QObject>
#include <QRect>
#include <QString>

#include <optional>

class QMenu;

namespace kestrik::platform {

// The program's item in the desktop's tray: an icon, a tool tip, a right-click menu and a
// primary click. Where the tray is not there yet (the panel starts after the program), the
// item waits for it and appears then.
class StatusItem : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;

    virtual void setIcon(const QIcon &icon) = 0;
    virtual void setToolTip(const QString &toolTip) = 0;
    // Shown on a right click; the caller keeps it and may rebuild it in aboutToShow().
    virtual void setContextMenu(QMenu *menu) = 0;
    virtual void show() = 0;

    [[nodiscard]] virtual bool isShown() const = 0;
    // Where the icon sits on the screen; none when the tray does not say (trays of the
    // D-Bus protocol never do).
    [[nodiscard]] virtual std::optional<QRect> iconGeometry() const = 0;
    // The colour the tray host asks icons to be drawn in; none when it does not say.
    [[nodiscard]] virtual std::optional<QColor> trayForeground() const = 0;
    // A guess at whether the panel behind the icon is dark, for when the host says nothing.
    [[nodiscard]] virtual bool panelIsDark() const = 0;

Q_SIGNALS:
    // A primary (left) click on the icon.
    void clicked();
    // The icon is in the tray.
    void shown();
};

} // namespace kestrik::platform
