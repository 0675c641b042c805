/*
 * Lists the stored accounts as rows and adds a further one from a pasted token. A click or Return
 * records what is running in m_isBusy or m_switchingAccountID, calls refresh() and starts a
 * coroutine on AppState; sign-in and switch clear their mark afterwards and refresh again.
 * refresh() derives what the widgets show from the settings, the signed-in user and those marks,
 * and it also runs on both AppState signals and on edits of the token. The coroutines hold
 * QPointers instead of using the view directly, so each checks whether the tab still exists after
 * it has waited.
 */
#include "views/settings/AccountSettingsView.h"

#include "app/AppState.h"
#include "features/popover/AccountMenuModel.h"
#include "features/popover/SignInRules.h"
#include "views/KeyboardLink.h"
#include "views/accounts/AccountAvatar.h"
#include "views/popover/CappedLabel.h"
#include "views/settings/SettingsForm.h"
#include "views/style/BusyButton.h"
#include "views/style/PopoverColors.h"
#include "views/style/TextStyle.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace kestrik::views {

namespace {

constexpr int formMinimumHeight = 220;
constexpr int rowAvatarSize = 36;

// The capsule beside the active account's name: accent text on a faint accent wash.
QLabel *makeActiveBadge(QWidget *parent)
{
    auto *badge = new QLabel(QStringLiteral("Active"), parent);
    badge->setObjectName(QStringLiteral("activeBadge"));
    // The font is set before the radius is worked out, because the radius is taken from this
    // font's height.
    badge->setFont(textFont(TextStyle::caption2, QFont::DemiBold));
    const QColor accent = PopoverColors::accent(parent->palette());
    // Half the capsule's height: the text plus 2px of padding above and below. A font 16px high
    // gives (16 + 4) / 2 = 10, which makes both ends round.
    const int radius = (QFontMetrics(badge->font()).height() + 4) / 2;
    badge->setStyleSheet(QStringLiteral("QLabel#activeBadge { color: %1; background: rgba(%2, %3, %4, 38); "
                                        "border-radius: %5px; padding: 2px 6px; }")
                             .arg(accent.name())
                             .arg(accent.red())
                             .arg(accent.green())
                             .arg(accent.blue())
                             .arg(radius));
    // Fixed in both directions, so the layout cannot stretch the capsule beyond its text.
    badge->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    return badge;
}

// Runs to its end whatever happens to the tab.
QCoro::Task<void> runRemoval(QPointer<AppState> app, std::int64_t accountID)
{
    // One check is enough here: nothing is touched after the await, neither the state nor the tab.
    if (app) {
        co_await app->removeAccount(accountID);
    }
}

QString accountsFooter()
{
    return QStringLiteral("Personal API tokens are stored in your desktop keyring, one per account. Switch anytime "
                          "from here or from the account menu in the popover.");
}

QString addAccountFooter()
{
    return QStringLiteral("Find your token in Kestrik under Settings → Apps → API Token. You can add as many "
                          "accounts as you like — for example a personal and a company account.");
}

} // namespace

// Builds the widgets once and fixes the id. The badge, the address and the state of the buttons
// are right only after update(), which refresh() calls on each row, new ones included.
AccountSettingsView::Row::Row(AccountSettingsView &view, const StoredAccount &account)
    : m_accountID(account.id)
{
    setObjectName(QStringLiteral("accountRow"));
    auto *row = new QHBoxLayout(this);
    row->setSpacing(12);

    m_avatar = new AccountAvatar(account, rowAvatarSize, this);
    row->addWidget(m_avatar, 0, Qt::AlignVCenter);

    auto *text = new QVBoxLayout;
    text->setSpacing(2);
    auto *nameLine = new QHBoxLayout;
    nameLine->setSpacing(6);
    m_name = new CappedLabel(account.displayName, 1, this);
    m_name->setObjectName(QStringLiteral("accountName"));
    m_name->setFont(textFont(TextStyle::headline));
    nameLine->addWidget(m_name, 0, Qt::AlignVCenter);
    m_badge = makeActiveBadge(this);
    nameLine->addWidget(m_badge, 0, Qt::AlignVCenter);
    // The stretch takes the spare width, so the badge stays right beside the name.
    nameLine->addStretch(1);
    text->addLayout(nameLine);
    m_email = new CappedLabel(QString(), 1, this);
    m_email->setObjectName(QStringLiteral("accountEmail"));
    m_email->setFont(textFont(TextStyle::callout));
    m_email->setColor(PopoverColors::secondary(palette()));
    text->addWidget(m_email);
    row->addLayout(text, 1);

    m_switch = new BusyButton(QStringLiteral("Switch"), this);
    m_switch->setObjectName(QStringLiteral("switchButton"));
    // In a dialog an auto-default button can be pressed by Return in a line edit; here that would
    // switch accounts while a token is being entered.
    m_switch->setAutoDefault(false);
    // The id is copied for the two lambdas below, since `account` refers to an element of a list
    // that refresh() drops when it returns.
    const std::int64_t id = account.id;
    connect(m_switch, &QPushButton::clicked, &view, [&view, id] { view.switchTo(id); });
    row->addWidget(m_switch, 0, Qt::AlignVCenter);

    m_remove = rowRemoveButton(QStringLiteral("minus.circle"), this);
    m_remove->setObjectName(QStringLiteral("removeButton"));
    m_remove->setToolTip(QStringLiteral("Remove account"));
    connect(m_remove, &QToolButton::clicked, &view, [&view, id] { view.remove(id); });
    row->addWidget(m_remove, 0, Qt::AlignVCenter);
}

void AccountSettingsView::Row::update(const StoredAccount &account, bool isActive,
                                      const std::optional<std::int64_t> &switchingID)
{
    m_avatar->setAccount(account);
    m_name->setText(account.displayName);
    m_badge->setVisible(isActive);
    // An empty address is still an address: its line stays.
    m_email->setText(account.email.value_or(QString()));
    m_email->setVisible(account.email.has_value());
    m_switch->setVisible(!isActive);
    // An empty switchingID equals no id. With 7 being switched to, row 7 alone shows busy, while
    // the next line disables "Switch" in each row, so a second switch cannot be started from the
    // rows.
    m_switch->setBusy(switchingID == account.id);
    m_switch->setEnabled(!switchingID.has_value());
    // The button shows an icon only; the account's name in its accessible name tells the rows
    // apart for a screen reader.
    m_remove->setAccessibleName(QStringLiteral("Remove ") + account.displayName);
}

AccountSettingsView::AccountSettingsView(AppState &app, QWidget *parent)
    : QWidget(parent)
    , m_app(app)
{
    setObjectName(QStringLiteral("accountSettings"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    auto *form = new SettingsForm(formMinimumHeight, this);
    layout->addWidget(form);

    m_accountsSection = form->addSection(QStringLiteral("Kestrik Accounts"), accountsFooter());
    m_addSection = form->addSection(QString(), addAccountFooter());

    // The token, titled, with the text of a failed attempt under it.
    auto *tokenRow = new QWidget;
    auto *tokenColumn = new QVBoxLayout(tokenRow);
    tokenColumn->setContentsMargins(0, 0, 0, 0);
    tokenColumn->setSpacing(4);
    auto *tokenLine = new QHBoxLayout;
    tokenLine->setSpacing(12);
    auto *title = new QLabel(QStringLiteral("Personal API token"), tokenRow);
    tokenLine->addWidget(title);
    m_field = new QLineEdit(tokenRow);
    m_field->setObjectName(QStringLiteral("tokenField"));
    m_field->setEchoMode(QLineEdit::Password);
    m_field->setPlaceholderText(SignInRules::tokenPrompt());
    m_field->setAccessibleName(QStringLiteral("Personal API token"));
    title->setBuddy(m_field);
    // refresh() uses m_error and m_connect, which are set further down, so the field's text must
    // not be changed before the constructor has built them.
    connect(m_field, &QLineEdit::textChanged, this, &AccountSettingsView::refresh);
    connect(m_field, &QLineEdit::returnPressed, this, &AccountSettingsView::connectToken);
    tokenLine->addWidget(m_field, 1);
    tokenColumn->addLayout(tokenLine);
    m_error = new QLabel(tokenRow);
    m_error->setObjectName(QStringLiteral("signInError"));
    // The message is shown literally: without this, QLabel could take markup in it for rich text.
    m_error->setTextFormat(Qt::PlainText);
    m_error->setWordWrap(true);
    m_error->setFont(textFont(TextStyle::caption));
    m_error->setTextInteractionFlags(Qt::TextSelectableByMouse);
    QPalette red = m_error->palette();
    red.setColor(QPalette::WindowText, PopoverColors::red());
    m_error->setPalette(red);
    tokenColumn->addWidget(m_error);
    m_addSection->addRow(tokenRow);

    auto *actionRow = new QWidget;
    auto *actions = new QHBoxLayout(actionRow);
    actions->setContentsMargins(0, 0, 0, 0);
    m_link = new KeyboardLink(QStringLiteral("Get your token…"), SignInRules::tokenHelpAddress(), actionRow);
    m_link->setObjectName(QStringLiteral("tokenHelpLink"));
    m_link->setFont(textFont(TextStyle::callout));
    actions->addWidget(m_link);
    actions->addStretch(1);
    m_connect = new BusyButton(QStringLiteral("Connect"), actionRow);
    m_connect->setObjectName(QStringLiteral("connectButton"));
    m_connect->setAutoDefault(false);
    m_connect->setProminent();
    connect(m_connect, &QPushButton::clicked, this, &AccountSettingsView::connectToken);
    actions->addWidget(m_connect);
    m_addSection->addRow(actionRow);

    connect(&m_app, &AppState::authStateChanged, this, &AccountSettingsView::refresh);
    connect(&m_app.settings(), &SettingsStore::settingsChanged, this, &AccountSettingsView::refresh);
    refresh();
}

void AccountSettingsView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Opened to add an account: the token field is ready for a paste.
    if (!m_shownOnce) {
        // Later showings leave the keyboard where it is.
        m_shownOnce = true;
        m_field->setFocus(Qt::OtherFocusReason);
    }
}

void AccountSettingsView::connectToken()
{
    const QString token = SignInRules::connectToken(m_field->text());
    // Return still arrives from the field during a sign-in, as only the button is disabled then;
    // the busy check stops a second attempt.
    if (token.isEmpty() || m_isBusy) {
        return;
    }
    m_isBusy = true;
    // The text of the last failure goes as the new attempt starts, not when it ends.
    m_errorMessage.reset();
    refresh();
    // The returned task is not kept. A QCoro task starts at once and runs on without its handle,
    // with its own copies of the arguments.
    runSignIn(QPointer<AppState>(&m_app), token, QPointer<AccountSettingsView>(this));
}

QCoro::Task<void> AccountSettingsView::runSignIn(QPointer<AppState> app, QString token,
                                                 QPointer<AccountSettingsView> view)
{
    if (!app) {
        co_return;
    }
    // An empty result means success; otherwise it holds the text to show.
    const std::optional<QString> failure = co_await app->signIn(std::move(token));
    // The window may have closed meanwhile; the sign-in itself has run to its end.
    if (!view) {
        co_return;
    }
    // Reset before the field is cleared, because clear() emits textChanged and so runs refresh(),
    // which must already see the attempt as over.
    view->m_isBusy = false;
    view->m_errorMessage = failure;
    // After a failure the token stays in the field, to be corrected or tried again. The field does
    // not change then, so the refresh() at the end is what shows the error.
    if (!failure) {
        view->m_field->clear();
    }
    view->refresh();
}

void AccountSettingsView::switchTo(std::int64_t accountID)
{
    // Set before refresh(), which passes it on to the rows to mark one busy and disable the
    // others.
    m_switchingAccountID = accountID;
    refresh();
    runSwitch(QPointer<AppState>(&m_app), accountID, QPointer<AccountSettingsView>(this));
}

QCoro::Task<void> AccountSettingsView::runSwitch(QPointer<AppState> app, std::int64_t accountID,
                                                 QPointer<AccountSettingsView> view)
{
    if (app) {
        co_await app->switchAccount(accountID, false);
    }
    if (!view) {
        co_return;
    }
    // Cleared whatever came of the switch. Which row is active is not decided here: refresh()
    // reads it anew from the state.
    view->m_switchingAccountID.reset();
    view->refresh();
}

// Sets no mark and calls no refresh() itself; the row goes when settingsChanged brings the shorter
// list.
void AccountSettingsView::remove(std::int64_t accountID)
{
    // The state takes the account off the list before it awaits anything; the rows follow.
    runRemoval(QPointer<AppState>(&m_app), accountID);
}

void AccountSettingsView::refresh()
{
    // A copy, so the list compared, built from and indexed below stays the same throughout.
    const std::vector<StoredAccount> accounts = m_app.settings().settings().accounts;
    const std::optional<KSUser> &user = m_app.authState().user();
    // The signed-in user's id, or none, and the stored active id both go to AccountMenuModel,
    // which decides the active row.
    const std::optional<std::int64_t> activeID = AccountMenuModel::activeAccountID(
        user ? std::optional<std::int64_t>(user->id) : std::nullopt, m_app.settings().settings().activeAccountID);

    // Compares ids by position, and lists of different length are unequal. Rows 3, 7 against
    // accounts 7, 3 are rebuilt; a changed name alone keeps the rows and their keyboard focus.
    // This matters because refresh() runs at each edit of the token. Two empty lists are equal, so
    // nothing is built without accounts.
    const bool sameAccounts = std::equal(accounts.begin(), accounts.end(), m_rows.begin(), m_rows.end(),
                                         [](const StoredAccount &account, const Row *row) {
                                             return account.id == row->accountID();
                                         });
    // Taken before the rows change. The QPointer turns null if the rebuild deletes the focused
    // button, and afterwards it could no longer be told that the focus had been in a row.
    const QPointer<QWidget> focused = QApplication::focusWidget();
    const bool focusInRows = focused && m_accountsSection->isAncestorOf(focused);
    if (!sameAccounts) {
        rebuildRows(accounts);
    }
    // After the check above, rows and accounts have the same length and order, so one index serves
    // both.
    for (std::size_t i = 0; i < accounts.size(); ++i) {
        m_rows[i]->update(accounts[i], activeID == accounts[i].id, m_switchingAccountID);
    }
    // The keyboard on a control that went (a removed row, a "Switch" disabled while it runs
    // or gone as its row became active) would pass to another row's remove button, where one
    // more Space removes an account: the field takes it instead.
    if (focusInRows && (!focused || !focused->isVisible() || !focused->isEnabled())) {
        m_field->setFocus(Qt::OtherFocusReason);
    }
    // Without accounts the list disappears, and the section below speaks of a first account:
    // "Kestrik Account" with "Connect" in place of "Add Another Account" with "Add Account".
    m_accountsSection->setVisible(!accounts.empty());
    m_addSection->setHeader(accounts.empty() ? QStringLiteral("Kestrik Account") : QStringLiteral("Add Another Account"));

    m_connect->setTitle(accounts.empty() ? QStringLiteral("Connect") : QStringLiteral("Add Account"));
    m_connect->setBusy(m_isBusy);
    // Depends on the typed text, which is why textChanged leads to refresh().
    m_connect->setEnabled(SignInRules::isConnectEnabled(m_field->text(), m_isBusy));
    m_error->setText(m_errorMessage.value_or(QString()));
    m_error->setVisible(m_errorMessage.has_value());
}

void AccountSettingsView::rebuildRows(const std::vector<StoredAccount> &accounts)
{
    // Both are emptied together: m_rows holds plain pointers, which must not outlast the rows in
    // the section.
    m_accountsSection->clearRows();
    m_rows.clear();
    for (const StoredAccount &account : accounts) {
        auto *row = new Row(*this, account);
        m_accountsSection->addRow(row);
        m_rows.push_back(row);
    }
    // Qt puts new widgets at the end of the Tab order, so rebuilt rows would come after the token
    // field. The order is set again from the top: "Switch" and remove of each row, then field,
    // link and button; two accounts give 2 × 2 + 3 = 7 entries.
    std::vector<QWidget *> order;
    for (Row *row : m_rows) {
        order.insert(order.end(), {row->switchButton(), row->removeButton()});
    }
    order.insert(order.end(), {m_field, m_link, m_connect});
    setKeyboardOrder(order);
}

} // namespace kestrik::views
