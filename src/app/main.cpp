#include "platform/SingleInstance.h"
#include "support/PrivateTempFiles.h"
#include "views/StatusItemIcon.h"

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

    // A second launch leaves the running instance alone and ends at once.
    kestrik::platform::SingleInstance instance(QString::fromUtf8(kestrik::appinfo::applicationId));
    if (!instance.acquire()) {
        return 0;
    }
    try {
        kestrik::PrivateTempFiles::removeLeftovers();
    } catch (const kestrik::TempFileError &) {
        // Leftovers stay where they are; every new file is still private.
    }

    QSystemTrayIcon tray;
    tray.setIcon(kestrik::views::StatusItemIcon::make(true));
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
