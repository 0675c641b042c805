#pragma once

#include "views/settings/SettingsServices.h"

#include <QWidget>

namespace kestrik {
class AppState;
}

namespace kestrik::views {

class SettingsView;

// The settings window, made when it is first asked for. It is always as large as the shown
// tab asks: 480 pixels wide unless its content needs more, its height following the tab's
// sections. Closing it (Escape, Ctrl+W, or the window's close button) deletes it with its
// tabs; the next opening starts afresh on the Account tab.
class SettingsWindow : public QWidget
{
    Q_OBJECT
public:
    explicit SettingsWindow(AppState &app, SettingsServices services = {}, QWidget *parent = nullptr);

    // Shows it, or brings it forward when already shown.
    void present();

    [[nodiscard]] SettingsView *view() const { return m_view; }

private:
    SettingsView *m_view;
};

} // namespace kestrik::views
