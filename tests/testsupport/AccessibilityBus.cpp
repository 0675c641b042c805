#include "testsupport/AccessibilityBus.h"

#include <QDBusConnectionInterface>

namespace kestrik::test {

namespace {
const QString busService = QStringLiteral("org.a11y.Bus");
const QString busPath = QStringLiteral("/org/a11y/bus");
} // namespace

AccessibilityBus::AccessibilityBus()
{
    if (!m_bus.isRunning()) {
        return;
    }
    m_connection = m_bus.connect(QStringLiteral("accessibility-reader"));
    QDBusConnection session = QDBusConnection::sessionBus();
    if (!m_connection.isConnected() || !session.isConnected()) {
        return;
    }
    m_announced = session.registerObject(busPath, this, QDBusConnection::ExportScriptableSlots)
                  && session.registerService(busService);
}

AccessibilityBus::~AccessibilityBus()
{
    QDBusConnection session = QDBusConnection::sessionBus();
    if (m_announced) {
        session.unregisterService(busService);
    }
    session.unregisterObject(busPath);
}

void AccessibilityBus::switchOnIn(QProcessEnvironment &environment)
{
    // Qt asks the session bus for the accessibility bus and, with this set, goes on it
    // without asking whether a screen reader runs.
    environment.insert(QStringLiteral("QT_LINUX_ACCESSIBILITY_ALWAYS_ON"), QStringLiteral("1"));
}

QString AccessibilityBus::GetAddress() const
{
    return m_bus.address();
}

} // namespace kestrik::test
