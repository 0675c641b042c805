#pragma once

#include <QWidget>

namespace kestrik {
class AppState;
}

namespace kestrik::views {

class BookmarkSettingsSection;
class SettingsForm;

// The General tab: one form of sections that edit the settings in place. It holds the
// quick links for now; the shortcuts, recording defaults and the badge come before them,
// the default workspace, branch names, reminder lead and launch at login after them.
class GeneralSettingsView : public QWidget
{
    Q_OBJECT
public:
    explicit GeneralSettingsView(AppState &app, QWidget *parent = nullptr);

    [[nodiscard]] BookmarkSettingsSection *quickLinks() const { return m_quickLinks; }

private:
    SettingsForm *m_form;
    BookmarkSettingsSection *m_quickLinks;
};

} // namespace kestrik::views
