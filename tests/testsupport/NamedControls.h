#pragma once

#include "testsupport/AccessibilityBus.h"
#include "testsupport/AccessibleApp.h"

#include <QProcessEnvironment>
#include <QRect>
#include <QString>

#include <chrono>
#include <memory>
#include <optional>

namespace kestrik::test {

// The controls of the app a desktop test drives, found by their names as a screen reader finds
// them (AT-SPI, through an accessibility bus of the test's own), to be pressed where they are
// once they can be. Made before the app starts, whose environment switchOnIn() prepares.
class NamedControls
{
public:
    // What a press waits for in the control's window: that it has the keyboard, or only that
    // it shows (a window that never takes the keyboard, such as the recording bar).
    enum class WindowState { active, shown };

    [[nodiscard]] bool isRunning() const { return m_bus.isRunning(); }
    static void switchOnIn(QProcessEnvironment &environment) { AccessibilityBus::switchOnIn(environment); }

    // The shown controls of the app running as `pid` named `name`, of role `role` (AT-SPI's
    // name for it: "push button", "menu item", "text"…) unless that is empty.
    std::vector<AccessibleControl> shown(qint64 pid, const QString &name, const QString &role = {});

    // Where to press the control named `name` (of role `role`) once it shows, alone of that
    // name, and can be pressed, in a shown window in `window` state, and has kept its place for
    // a look; none when that did not come within `limit`, and then `seen` says what there was.
    std::optional<QRect> waitForPressable(qint64 pid, const QString &name, const QString &role, WindowState window,
                                          std::chrono::milliseconds limit, QString &seen);

private:
    AccessibleApp &app(qint64 pid);

    AccessibilityBus m_bus;
    std::unique_ptr<AccessibleApp> m_app;
    qint64 m_pid = 0;
};

} // namespace kestrik::test
