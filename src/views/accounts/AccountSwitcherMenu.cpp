/*
 * Shows the active account's avatar on a tool button and offers the stored accounts in its menu.
 * Two paths keep it current: refresh redraws the button on each change of the sign-in state or the
 * settings, while rebuildMenu makes the rows only when the menu is about to show. A picked row
 * goes through pick, which starts the switch as a coroutine and leaves the redrawing to those
 * signals.
 */
#include "views/accounts/AccountSwitcherMenu.h"

#include "app/AppState.h"
#include "features/popover/AccountMenuModel.h"
#include "views/MenuText.h"
#include "views/accounts/AccountAvatar.h"
#include "views/style/PopoverColors.h"
#include "views/style/PlainText.h"
#include "views/style/SymbolIcon.h"

#include <QMenu>
#include <QPointer>

namespace kestrik::views {

namespace {
constexpr int avatarSize = 20;

// The icon, the check mark and the decision in pick all take the active account from here, so they
// cannot disagree. Without a signed-in user the model gets only the ID kept in the settings.
std::optional<std::int64_t> menuActiveID(const AppState &app)
{
    const std::optional<KSUser> &user = app.authState().user();
    return AccountMenuModel::activeAccountID(user ? std::optional<std::int64_t>(user->id) : std::nullopt,
                                             app.settings().settings().activeAccountID);
}

// Runs to its end whatever happens to the menu; the header redraws from the state.
QCoro::Task<void> switchTo(QPointer<AppState> app, std::int64_t accountID)
{
    // The parameters are taken by value, so they live in the coroutine's own frame and not in the
    // button that started it.
    if (app) {
        co_await app->switchAccount(accountID, false);
    }
}
} // namespace

AccountSwitcherMenu::AccountSwitcherMenu(AppState &app, OpenSettingsAction openSettings, QWidget *parent)
    : PlainToolButton(parent)
    , m_app(app)
    , m_openSettings(std::move(openSettings))
    , m_menu(new QMenu(this))
{
    setObjectName(QStringLiteral("accountSwitcherMenu"));
    setAccessibleName(QStringLiteral("Switch Kestrik account"));
    setAutoRaise(true);
    setPopupMode(QToolButton::InstantPopup);
    setMenu(m_menu);
    setCursor(Qt::PointingHandCursor);
    setIconSize(QSize(avatarSize, avatarSize));
    // Hides the arrow that a tool button with a menu would draw, so only the avatar shows.
    setStyleSheet(QStringLiteral("QToolButton { border: none; padding: 0px; }"
                                 "QToolButton::menu-indicator { image: none; width: 0px; }"));
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    connect(m_menu, &QMenu::aboutToShow, this, &AccountSwitcherMenu::rebuildMenu);
    connect(&m_app, &AppState::authStateChanged, this, &AccountSwitcherMenu::refresh);
    connect(&m_app.settings(), &SettingsStore::settingsChanged, this, &AccountSwitcherMenu::refresh);
    // No signal has reached this button yet, so its first icon and tooltip are set here.
    refresh();
}

void AccountSwitcherMenu::refresh()
{
    const std::optional<StoredAccount> active =
        AccountMenuModel::activeAccount(m_app.settings().settings().accounts, menuActiveID(m_app));
    if (active) {
        // Drawn for the screen's pixel ratio: at 2 the pixmap is 40 pixels wide for a 20 pixel
        // icon.
        setIcon(QIcon(AccountAvatar::render(*active, avatarSize, PopoverColors::accent(palette()), devicePixelRatioF())));
    } else {
        setIcon(SymbolIcon::icon(QStringLiteral("person.crop.circle"), avatarSize, PopoverColors::secondary(palette())));
    }
    setToolTip(plainText(AccountMenuModel::helpText(active)));
}

void AccountSwitcherMenu::rebuildMenu()
{
    // Built as the menu opens, never while one of its rows is being handled.
    m_menu->clear();
    const std::optional<std::int64_t> activeID = menuActiveID(m_app);
    for (const StoredAccount &account : m_app.settings().settings().accounts) {
        QAction *row = m_menu->addAction(literalMenuText(AccountMenuModel::menuTitle(account)));
        // A check mark beside the active account; the others are plain rows, not choices
        // with an empty box.
        if (activeID && *activeID == account.id) {
            const int side = m_menu->fontMetrics().height();
            row->setIcon(SymbolIcon::icon(QStringLiteral("checkmark"), side, m_menu->palette().color(QPalette::Text)));
        }
        row->setData(QVariant::fromValue<qlonglong>(account.id));
        // Captured by value, because the loop's reference into the stored accounts is not kept for
        // the click.
        const std::int64_t id = account.id;
        connect(row, &QAction::triggered, this, [this, id] { pick(id); });
    }
    m_menu->addSeparator();
    QAction *add = m_menu->addAction(QStringLiteral("Add Account…"));
    connect(add, &QAction::triggered, this, [this] { openSettingsFromPopover(m_app, m_openSettings); });
}

void AccountSwitcherMenu::pick(std::int64_t accountID)
{
    // Compared with the account active at the moment of the click, which may no longer be the one
    // checked when the menu opened.
    if (!AccountMenuModel::pickStartsSwitch(menuActiveID(m_app), accountID)) {
        return;
    }
    // The task is not awaited: pick returns while the switch may still be under way.
    switchTo(QPointer<AppState>(&m_app), accountID);
}

} // namespace kestrik::views
