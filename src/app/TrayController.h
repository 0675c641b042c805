#pragma once

#include "app/ContextMenuModel.h"
#include "app/StatusItemBadge.h"
#include "platform/StatusItem.h"

#include <QMenu>
#include <QObject>
#include <QPoint>

#include <functional>
#include <memory>
#include <vector>

namespace kestrik {

// The tray item's face and its right-click menu: draws the icon for the panel with the
// badge painted in (in the colour the tray host asks for, when it does), keeps the tool
// tip, and rebuilds the menu from the current quick links each time it opens. What a click
// or a menu row means is left to the listener.
class TrayController : public QObject
{
    Q_OBJECT

public:
    using BookmarkSource = std::function<std::vector<Bookmark>()>;

    TrayController(std::unique_ptr<platform::StatusItem> item, BookmarkSource bookmarks, QObject *parent = nullptr);
    ~TrayController() override;

    void show() { m_item->show(); }
    void setBadge(const StatusItemBadge &badge);
    // Opens the right-click menu at `at` (global), as a right click on the icon does.
    void showMenu(QPoint at);

    [[nodiscard]] platform::StatusItem &item() const { return *m_item; }
    [[nodiscard]] QMenu &menu() const { return *m_menu; }

    // Fills `menu` with `entries`, in place of what it held; each row's action reports
    // through `chosen`. Titles show as written: an "&" in a name is no mnemonic.
    static void buildMenu(QMenu &menu, const std::vector<MenuEntry> &entries,
                          const std::function<void(MenuCommand, const QString &)> &chosen);

Q_SIGNALS:
    void clicked();
    void commandChosen(kestrik::MenuCommand command, const QString &urlString);

private:
    void rebuildMenu();
    void redrawIcon();

    std::unique_ptr<platform::StatusItem> m_item;
    BookmarkSource m_bookmarks;
    std::unique_ptr<QMenu> m_menu;
    StatusItemBadge m_badge;
};

} // namespace kestrik
