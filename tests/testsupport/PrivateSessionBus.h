#pragma once

#include <QDBusConnection>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

namespace kestrik::test {

// A D-Bus session bus of a test's own: a dbus-daemon that starts no service on demand, so
// nothing runs on it but what the test puts there, and other tests running meanwhile see
// none of it. The daemon ends with the object.
class PrivateSessionBus
{
public:
    PrivateSessionBus();
    ~PrivateSessionBus();

    PrivateSessionBus(const PrivateSessionBus &) = delete;
    PrivateSessionBus &operator=(const PrivateSessionBus &) = delete;

    [[nodiscard]] bool isRunning() const { return !m_address.isEmpty(); }
    // The address for DBUS_SESSION_BUS_ADDRESS.
    [[nodiscard]] const QString &address() const { return m_address; }

    // A new connection of this process to the bus, under a name of the caller's choice
    // (each connection is a client of its own, as another process would be).
    QDBusConnection connect(const QString &name);

    // Whether `service` has an owner on the bus.
    bool hasOwner(const QString &service);

private:
    QTemporaryDir m_folder;
    QProcess m_daemon;
    QString m_address;
    QStringList m_connections;
};

} // namespace kestrik::test
