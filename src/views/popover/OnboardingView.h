#pragma once

#include "views/style/BusyButton.h"

#include <QString>
#include <QWidget>

#include <optional>

class QLabel;
class QLineEdit;

namespace kestrik {
class AppState;
}

namespace kestrik::views {

// What the popover shows while nobody is signed in: one sentence about the program, a
// field for a personal API token and Connect. The state checks and stores the token; this
// view shows progress and the text of a failed attempt. On success the popover replaces
// it, so it never shows a success of its own.
class OnboardingView : public QWidget
{
    Q_OBJECT
public:
    explicit OnboardingView(AppState &app, QWidget *parent = nullptr);

    // Connect and Return in the field.
    void connectToken();

    [[nodiscard]] bool isBusy() const { return m_isBusy; }
    [[nodiscard]] const std::optional<QString> &errorMessage() const { return m_errorMessage; }
    [[nodiscard]] QLineEdit *tokenField() const { return m_field; }
    [[nodiscard]] BusyButton *connectButton() const { return m_connect; }
    [[nodiscard]] QLabel *errorLabel() const { return m_error; }

Q_SIGNALS:
    // An attempt ended (the view may be gone before a successful one ends).
    void attemptFinished();

private:
    void refresh();
    void finish(std::optional<QString> error);

    AppState &m_app;
    bool m_isBusy = false;
    std::optional<QString> m_errorMessage;

    QLineEdit *m_field;
    QLabel *m_error;
    BusyButton *m_connect;
};

} // namespace kestrik::views
