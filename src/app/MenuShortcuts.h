#pragma once

#include "app/ContextMenuModel.h"

#include <QKeySequence>
#include <QObject>

#include <functional>
#include <utility>
#include <vector>

namespace kestrik {

// The keys the tray menu shows beside its rows (Ctrl+, for "Settings…", Ctrl+Q for "Quit
// KestrikBar"), taken wherever the app has the keyboard: in the open menu itself, in the
// popover and in the app's other windows, as a desktop app's own keys are. A row's key does
// what the row does: the popups close as a chosen row closes the menu, and the command runs
// once they are closed. A key a control takes for itself stays that control's (the popover's
// own Ctrl+, closes it first), a dialog waiting for an answer keeps its keys, and a key held
// down acts once. Main thread only; install it on the application with installEventFilter().
class MenuShortcuts : public QObject
{
    Q_OBJECT

public:
    using Chosen = std::function<void(MenuCommand)>;

    // The keys of `entries` (and of their submenus) that run a command.
    MenuShortcuts(const std::vector<MenuEntry> &entries, Chosen chosen, QObject *parent = nullptr);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void collect(const std::vector<MenuEntry> &entries);

    std::vector<std::pair<QKeySequence, MenuCommand>> m_keys;
    Chosen m_chosen;
};

} // namespace kestrik
