#pragma once

#include <QWidget>

class QLabel;

namespace kestrik {
class AppState;
}

namespace kestrik::views {

class BusyButton;

// What the popover shows while the active account's token is in the desktop keyring but
// can't be read: why ("The desktop keyring is locked.") and "Try again", which closes the
// popover and reads the token again, so that a locked keyring shows its own unlock prompt
// with the keyboard. No token field: the
// account is still signed in as far as its token goes, and a token pasted again would only
// be stored a second time.
class KeyringUnavailableView : public QWidget
{
    Q_OBJECT
public:
    explicit KeyringUnavailableView(AppState &app, QWidget *parent = nullptr);

    [[nodiscard]] QLabel *messageLabel() const { return m_message; }
    [[nodiscard]] BusyButton *tryAgainButton() const { return m_tryAgain; }

protected:
    void showEvent(QShowEvent *event) override;

private:
    void refresh();

    AppState &m_app;
    QLabel *m_message;
    BusyButton *m_tryAgain;
    bool m_appeared = false;
};

} // namespace kestrik::views
