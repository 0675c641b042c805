#pragma once

#include <QDBusConnection>
#include <QDBusContext>
#include <QDBusObjectPath>
#include <QObject>
#include <QString>
#include <QVariantMap>

namespace kestrik::test {

// The desktop's Screenshot portal (org.freedesktop.portal.Desktop) on a test's bus, as a
// desktop whose user picks a region at once: each request is answered on its Request
// object with the picture the test chose, or as cancelled while there is none.
class FakeScreenshotPortal : public QObject, protected QDBusContext
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.Screenshot")

public:
    // Serves on `bus` (a connection of its own).
    explicit FakeScreenshotPortal(QDBusConnection bus);
    ~FakeScreenshotPortal() override;

    // Takes the portal's name; false when that failed.
    bool start();

    // The file the next requests are answered with.
    QString picture;
    // How many screenshots were asked for.
    int requests = 0;

public Q_SLOTS:
    QDBusObjectPath Screenshot(const QString &parentWindow, const QVariantMap &options);

private:
    QDBusConnection m_bus;
    int m_lastRequest = 0;
};

} // namespace kestrik::test
