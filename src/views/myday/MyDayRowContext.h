#pragma once

#include "support/WallClock.h"

#include <QSet>
#include <QString>

#include <functional>
#include <memory>

namespace kestrik {
class AppState;
}

namespace kestrik::views {

// What every row of one Tasks tab shares: the application state, the clock the rows tell
// due dates and presets by, where a failed action's text goes, and the loads of list
// statuses under way. Rows and the actions they start hold it shared, so an action that
// ends after its view has gone finds it still there.
class MyDayRowContext
{
public:
    MyDayRowContext(AppState &app, WallClock clock, std::function<void(const QString &)> onError)
        : m_app(app)
        , m_clock(std::move(clock))
        , m_onError(std::move(onError))
    {
    }

    [[nodiscard]] AppState &app() const { return m_app; }
    [[nodiscard]] const WallClock &clock() const { return m_clock; }
    // Reports a failed action; the view drops it once it is gone.
    [[nodiscard]] const std::function<void(const QString &)> &onError() const { return m_onError; }

    // Loads a list's statuses into the store's cache for the status menus, unless a load of
    // that list started by a row is still running (rows of one list appear together).
    void preloadStatuses(const QString &listID);

private:
    AppState &m_app;
    WallClock m_clock;
    std::function<void(const QString &)> m_onError;
    std::shared_ptr<QSet<QString>> m_loading = std::make_shared<QSet<QString>>();
};

} // namespace kestrik::views
