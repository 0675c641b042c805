/*
 * Writes a bus configuration into a temporary folder, starts dbus-daemon with it and reads the
 * address the daemon prints, which connect() then uses. A constructor that returns early leaves
 * the address empty, and isRunning() reports that. Names given to connect() are collected so that
 * the destructor can close those connections before it stops the daemon.
 */
#include "testsupport/PrivateSessionBus.h"

#include <QDBusConnectionInterface>
#include <QDeadlineTimer>
#include <QFile>

namespace kestrik::test {

PrivateSessionBus::PrivateSessionBus()
{
    if (!m_folder.isValid()) {
        return;
    }
    const QString config = m_folder.filePath(QStringLiteral("bus.conf"));
    QFile file(config);
    if (!file.open(QIODevice::WriteOnly)) {
        return;
    }
    file.write(QStringLiteral("<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
                              " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                              "<busconfig>\n"
                              "  <type>session</type>\n"
                              "  <listen>unix:dir=%1</listen>\n"
                              "  <auth>EXTERNAL</auth>\n"
                              "  <policy context=\"default\">\n"
                              "    <allow send_destination=\"*\" eavesdrop=\"true\"/>\n"
                              "    <allow eavesdrop=\"true\"/>\n"
                              "    <allow own=\"*\"/>\n"
                              "  </policy>\n"
                              "</busconfig>\n")
                   .arg(m_folder.path())
                   .toUtf8());
    file.close();

    m_daemon.setProcessChannelMode(QProcess::SeparateChannels);
    // With --nofork the bus is the QProcess child itself, so state() and terminate() act on it.
    // The address has to be printed because unix:dir lets the daemon pick the socket's name.
    m_daemon.start(QStringLiteral("dbus-daemon"),
                   {QStringLiteral("--config-file=") + config, QStringLiteral("--nofork"), QStringLiteral("--nopidfile"),
                    QStringLiteral("--print-address=1")});
    if (!m_daemon.waitForStarted(10000)) {
        return;
    }
    const QDeadlineTimer deadline(20000);
    QByteArray line;
    // The line may arrive in pieces, so output is gathered up to the newline, for 20 seconds in
    // all or until the daemon exits.
    while (!line.contains('\n') && !deadline.hasExpired() && m_daemon.state() == QProcess::Running) {
        m_daemon.waitForReadyRead(static_cast<int>(std::max<qint64>(1, deadline.remainingTime())));
        line += m_daemon.readAllStandardOutput();
    }
    m_address = QString::fromUtf8(line).trimmed();
}

PrivateSessionBus::~PrivateSessionBus()
{
    // Qt keeps a named connection open until it is disconnected by that name, even when no
    // QDBusConnection object is left.
    for (const QString &name : std::as_const(m_connections)) {
        QDBusConnection::disconnectFromBus(name);
    }
    if (m_daemon.state() != QProcess::NotRunning) {
        m_daemon.terminate();
        if (!m_daemon.waitForFinished(10000)) {
            m_daemon.kill();
            m_daemon.waitForFinished();
        }
    }
}

QDBusConnection PrivateSessionBus::connect(const QString &name)
{
    m_connections << name;
    return QDBusConnection::connectToBus(m_address, name);
}

bool PrivateSessionBus::hasOwner(const QString &service)
{
    QDBusConnection probe = connect(QStringLiteral("owner-probe"));
    // A connection that failed has no interface, which counts as no owner.
    const bool owned = probe.interface() && probe.interface()->isServiceRegistered(service).value();
    return owned;
}

} // namespace kestrik::test
