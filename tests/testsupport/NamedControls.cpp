/*
 * Finds an app's controls over the accessibility bus and reports where one can be pressed.
 * waitForPressable() polls through shown(), which asks the AccessibleApp that app() keeps for the
 * current pid, and gives a place only after two looks in a row agree on it.
 */
#include "testsupport/NamedControls.h"

#include "testsupport/RunTask.h"

namespace kestrik::test {

AccessibleApp &NamedControls::app(qint64 pid)
{
    // One AccessibleApp is kept and reused while the pid stays the same. Another pid replaces it,
    // which ends the life of the object an earlier call returned a reference to.
    if (!m_app || m_pid != pid) {
        m_pid = pid;
        m_app = std::make_unique<AccessibleApp>(m_bus.connection(), pid);
    }
    return *m_app;
}

std::vector<AccessibleControl> NamedControls::shown(qint64 pid, const QString &name, const QString &role)
{
    return app(pid).shownControls(name, role);
}

std::optional<QRect> NamedControls::waitForPressable(qint64 pid, const QString &name, const QString &role,
                                                     WindowState window, std::chrono::milliseconds limit,
                                                     QString &seen)
{
    std::optional<QRect> place;
    bool still = false;
    auto lastLook = std::chrono::steady_clock::time_point();
    spinUntil(
        [&] {
            // A look every tenth of a second at most: each asks the app.
            if (still || std::chrono::steady_clock::now() - lastLook < std::chrono::milliseconds(100)) {
                return still;
            }
            lastLook = std::chrono::steady_clock::now();
            const std::vector<AccessibleControl> found = shown(pid, name, role);
            // Written afresh at each look, so after a timeout it describes the last look only.
            seen = QStringLiteral("%1 shown").arg(found.size());
            for (const AccessibleControl &control : found) {
                seen += QStringLiteral("; a %1 at %2,%3 %4x%5%6 in the window \"%7\"%8")
                            .arg(control.role)
                            .arg(control.extents.x())
                            .arg(control.extents.y())
                            .arg(control.extents.width())
                            .arg(control.extents.height())
                            .arg(control.enabled ? QString() : QStringLiteral(", disabled"))
                            .arg(control.windowTitle)
                            .arg(control.windowActive ? QString() : QStringLiteral(" without the keyboard"));
            }
            // Two controls of the same name are as unfit as none, since a press could land on the
            // wrong one.
            const bool pressable = found.size() == 1 && found.front().enabled && !found.front().extents.isEmpty()
                                   && (window == WindowState::shown || found.front().windowActive);
            const std::optional<QRect> now = pressable ? std::optional(found.front().extents) : std::nullopt;
            // Needs a place now and the same one at the look before: with looks at 10,20, then
            // 10,24, then 10,24, the third succeeds. A look that finds nothing pressable clears
            // `place`, and the count starts over.
            still = now && now == place;
            place = now;
            return still;
        },
        limit);
    return still ? place : std::nullopt;
}

} // namespace kestrik::test
