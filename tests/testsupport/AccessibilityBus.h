#pragma once

#include "testsupport/PrivateSessionBus.h"

#include <QDBusConnection>
#include <QObject>
#include <QProcessEnvironment>
#include <QString>

namespace kestrik::test {

// The desktop's accessibility bus (AT-SPI) for the programs a test starts, as a desktop with a
// screen reader runs it: a bus of the test's own, whose address this object hands out as
// org.a11y.Bus on the session bus while it lives. A Qt program started meanwhile with
// accessibility on (switchOnIn()) shows its windows and their controls there, as a screen
// reader finds them. One at a time on a session bus: desktop tests run one after another.
class AccessibilityBus : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.a11y.Bus")

public:
    AccessibilityBus();
    ~AccessibilityBus() override;

    AccessibilityBus(const AccessibilityBus &) = delete;
    AccessibilityBus &operator=(const AccessibilityBus &) = delete;

    // The bus runs and the session bus names it.
    [[nodiscard]] bool isRunning() const { return m_announced; }

    // Accessibility on in a Qt program started with `environment`, as a screen reader has it.
    static void switchOnIn(QProcessEnvironment &environment);

    // This process's connection to the bus.
    [[nodiscard]] QDBusConnection connection() const { return m_connection; }

public Q_SLOTS:
    // What a program asks the session bus for the accessibility bus's address.
    Q_SCRIPTABLE QString GetAddress() const;

private:
    PrivateSessionBus m_bus;
    QDBusConnection m_connection{QString()};
    bool m_announced = false;
};

} // namespace kestrik::test
