#include "views/StatusIcon.h"

#include "kestrik/AppInfo.h"

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QSystemTrayIcon>
#include <QTimer>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("KestrikBar"));
    QApplication::setApplicationVersion(QString::fromUtf8(kestrik::appinfo::version));
    QApplication::setDesktopFileName(QString::fromUtf8(kestrik::appinfo::applicationId));
    // A tray app: closing a window never ends it.
    QApplication::setQuitOnLastWindowClosed(false);

    QSystemTrayIcon tray;
    tray.setIcon(kestrik::views::statusIcon(true));
    tray.setToolTip(QStringLiteral("KestrikBar"));

    QMenu menu;
    QAction *quit = menu.addAction(QStringLiteral("Quit KestrikBar"));
    quit->setShortcut(QKeySequence(QStringLiteral("Ctrl+Q")));
    QObject::connect(quit, &QAction::triggered, &app, &QApplication::quit);
    tray.setContextMenu(&menu);

    // The panel may start after us: wait for a tray instead of failing.
    QTimer waitForTray;
    waitForTray.setInterval(1000);
    QObject::connect(&waitForTray, &QTimer::timeout, &tray, [&] {
        if (QSystemTrayIcon::isSystemTrayAvailable()) {
            waitForTray.stop();
            tray.show();
        }
    });
    if (QSystemTrayIcon::isSystemTrayAvailable()) {
        tray.show();
    } else {
        waitForTray.start();
    }
    return app.exec();
}
