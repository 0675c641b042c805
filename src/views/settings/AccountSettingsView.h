#pragma once

#include "support/settings/StoredAccount.h"

#include <QCoroTask>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <cstdint>
#include <optional>
#include <vector>

class QLabel;
class QLineEdit;
class QToolButton;

namespace kestrik {
class AppState;
}

namespace kestrik::views {

class AccountAvatar;
class BusyButton;
class CappedLabel;
class FormSection;
class KeyboardLink;

// The Account tab: the stored accounts, the active one marked, each with "Switch" and a
// remove button, and a field that adds an account from a pasted personal token. Every
// change goes through the central state (sign-in, switch, removal); the tab keeps only what
// it started and is still running. Whatever finishes after the tab is gone touches nothing
// of it.
class AccountSettingsView : public QWidget
{
    Q_OBJECT
public:
    // One stored account.
    class Row : public QWidget
    {
    public:
        Row(AccountSettingsView &view, const StoredAccount &account);

        void update(const StoredAccount &account, bool isActive, const std::optional<std::int64_t> &switchingID);

        [[nodiscard]] std::int64_t accountID() const { return m_accountID; }
        [[nodiscard]] AccountAvatar *avatar() const { return m_avatar; }
        [[nodiscard]] CappedLabel *nameLabel() const { return m_name; }
        [[nodiscard]] QLabel *activeBadge() const { return m_badge; }
        [[nodiscard]] CappedLabel *emailLabel() const { return m_email; }
        [[nodiscard]] BusyButton *switchButton() const { return m_switch; }
        [[nodiscard]] QToolButton *removeButton() const { return m_remove; }

    private:
        std::int64_t m_accountID;
        AccountAvatar *m_avatar;
        CappedLabel *m_name;
        QLabel *m_badge;
        CappedLabel *m_email;
        BusyButton *m_switch;
        QToolButton *m_remove;
    };

    explicit AccountSettingsView(AppState &app, QWidget *parent = nullptr);

    // Signs in with the field's token (Return in the field and the connect button).
    void connectToken();
    // "Switch" of a row.
    void switchTo(std::int64_t accountID);
    // The remove button of a row: no confirmation, nothing shown.
    void remove(std::int64_t accountID);

    [[nodiscard]] bool isBusy() const { return m_isBusy; }
    [[nodiscard]] const std::optional<QString> &errorMessage() const { return m_errorMessage; }
    [[nodiscard]] const std::optional<std::int64_t> &switchingAccountID() const { return m_switchingAccountID; }

    [[nodiscard]] FormSection *accountsSection() const { return m_accountsSection; }
    [[nodiscard]] FormSection *addAccountSection() const { return m_addSection; }
    [[nodiscard]] int rowCount() const { return static_cast<int>(m_rows.size()); }
    [[nodiscard]] Row *row(int index) const { return m_rows.at(static_cast<std::size_t>(index)); }
    [[nodiscard]] QLineEdit *tokenField() const { return m_field; }
    [[nodiscard]] QLabel *errorLabel() const { return m_error; }
    [[nodiscard]] BusyButton *connectButton() const { return m_connect; }
    [[nodiscard]] KeyboardLink *tokenLink() const { return m_link; }

protected:
    void showEvent(QShowEvent *event) override;

private:
    static QCoro::Task<void> runSignIn(QPointer<AppState> app, QString token, QPointer<AccountSettingsView> view);
    static QCoro::Task<void> runSwitch(QPointer<AppState> app, std::int64_t accountID,
                                       QPointer<AccountSettingsView> view);
    void refresh();
    void rebuildRows(const std::vector<StoredAccount> &accounts);

    AppState &m_app;
    bool m_isBusy = false;
    std::optional<QString> m_errorMessage;
    std::optional<std::int64_t> m_switchingAccountID;
    bool m_shownOnce = false;

    FormSection *m_accountsSection;
    FormSection *m_addSection;
    std::vector<Row *> m_rows;
    QLineEdit *m_field;
    QLabel *m_error;
    KeyboardLink *m_link;
    BusyButton *m_connect;
};

} // namespace kestrik::views
