#pragma once

#include "views/popover/SettingsOpening.h"

#include "views/style/FocusRing.h"

class QMenu;

namespace kestrik {
class AppState;
}

namespace kestrik::views {

// The avatar button in the popover's header: a menu of every stored account with the
// active one checked, switching to another on a pick, and "Add Account…", which opens the
// settings window. Everything it shows is derived afresh from the sign-in state and the
// settings whenever either changes.
class AccountSwitcherMenu : public PlainToolButton
{
    Q_OBJECT
public:
    AccountSwitcherMenu(AppState &app, OpenSettingsAction openSettings, QWidget *parent = nullptr);

    // Its rows are built each time it opens (QMenu::aboutToShow).
    [[nodiscard]] QMenu *accountMenu() const { return m_menu; }

private:
    void refresh();
    void rebuildMenu();
    void pick(std::int64_t accountID);

    AppState &m_app;
    OpenSettingsAction m_openSettings;
    QMenu *m_menu;
};

} // namespace kestrik::views
