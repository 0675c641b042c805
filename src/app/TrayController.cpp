#include "app/TrayController.h"

#include "views/MenuText.h"
#include "views/StatusItemIcon.h"

namespace kestrik {

TrayController::TrayController(std::unique_ptr<platform::StatusItem> item, BookmarkSource bookmarks, QObject *parent)
    : QObject(parent)
    , m_item(std::move(item))
    , m_bookmarks(std::move(bookmarks))
    , m_menu(std::make_unique<QMenu>())
{
    connect(m_item.get(), &platform::StatusItem::clicked, this, &TrayController::clicked);
    // A tray that appears after launch may ask for other colours than none at all.
    connect(m_item.get(), &platform::StatusItem::shown, this, &TrayController::redrawIcon);
    // Built once now, so a D-Bus tray has a menu to export, and again on each opening.
    rebuildMenu();
    connect(m_menu.get(), &QMenu::aboutToShow, this, &TrayController::rebuildMenu);
    m_item->setContextMenu(m_menu.get());
}

TrayController::~TrayController()
{
    m_item->setContextMenu(nullptr);
}

void TrayController::setBadge(const StatusItemBadge &badge)
{
    m_badge = badge;
    redrawIcon();
    m_item->setToolTip(badge.toolTip);
}

void TrayController::redrawIcon()
{
    const auto ink = views::StatusItemIcon::Ink::forTray(m_item->trayForeground(), m_item->panelIsDark());
    m_item->setIcon(views::StatusItemIcon::make(ink, m_badge.title));
}

void TrayController::showMenu(QPoint at)
{
    m_menu->popup(at);
}

void TrayController::rebuildMenu()
{
    buildMenu(*m_menu, contextMenuEntries(m_bookmarks ? m_bookmarks() : std::vector<Bookmark>{}),
              [this](MenuCommand command, const QString &urlString) { Q_EMIT commandChosen(command, urlString); });
}

void TrayController::buildMenu(QMenu &menu, const std::vector<MenuEntry> &entries,
                               const std::function<void(MenuCommand, const QString &)> &chosen)
{
    // clear() drops the rows but not the submenus they opened, which are the menu's
    // children: without this each opening would leave one more behind.
    for (QMenu *submenu : menu.findChildren<QMenu *>(QString(), Qt::FindDirectChildrenOnly)) {
        delete submenu;
    }
    menu.clear();
    for (const MenuEntry &entry : entries) {
        switch (entry.kind) {
        case MenuEntry::Kind::separator:
            menu.addSeparator();
            break;
        case MenuEntry::Kind::submenu: {
            QMenu *submenu = menu.addMenu(views::literalMenuText(entry.title));
            buildMenu(*submenu, entry.children, chosen);
            break;
        }
        case MenuEntry::Kind::action: {
            QAction *action = menu.addAction(views::literalMenuText(entry.title));
            action->setShortcut(entry.shortcut);
            if (entry.command) {
                const MenuCommand command = *entry.command;
                const QString urlString = entry.urlString;
                // Queued: the menu closes before the command runs (a command may show a
                // window or quit).
                QObject::connect(
                    action, &QAction::triggered, &menu, [chosen, command, urlString] { chosen(command, urlString); },
                    Qt::QueuedConnection);
            }
            break;
        }
        }
    }
}

} // namespace kestrik
