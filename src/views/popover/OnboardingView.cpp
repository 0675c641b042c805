/*
 * Builds the sign-in form and runs one attempt at a time. Return in the token field or a click on
 * the button calls connectToken(), which marks the view busy and starts a coroutine; that awaits
 * AppState::signIn() and, if the view still exists, passes the outcome to finish(). The busy flag
 * and the error message are the state behind the form, and refresh() copies both into the widgets,
 * so a change to either must be followed by a call to it.
 */
#include "views/popover/OnboardingView.h"

#include "app/AppState.h"
#include "features/popover/SignInRules.h"
#include "views/StatusItemIcon.h"
#include "views/KeyboardLink.h"
#include "views/SettingsSaveErrorLine.h"
#include "views/style/BusyButton.h"
#include "views/style/PopoverColors.h"
#include "views/style/TextStyle.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace kestrik::views {

namespace {
// The sign-in runs to its end even when the view goes first: the state switches accounts
// on success, which is what replaces the view.
QCoro::Task<void> runSignIn(QPointer<AppState> app, QString token, QPointer<OnboardingView> view,
                            std::function<void(OnboardingView *, std::optional<QString>)> done)
{
    // The parameters are taken by value so that they live in the coroutine's frame: a reference to
    // a local of connectToken() would dangle after the first suspension.
    if (!app) {
        co_return;
    }
    std::optional<QString> error = co_await app->signIn(std::move(token));
    // The view may have been deleted during the wait; its QPointer is then null and the outcome is
    // dropped.
    if (view) {
        done(view.data(), std::move(error));
    }
}

QPixmap applicationIcon(qreal devicePixelRatio)
{
    QIcon icon = QApplication::windowIcon();
    if (icon.isNull()) {
        icon = StatusItemIcon::make(StatusItemIcon::Ink{QApplication::palette().color(QPalette::WindowText), std::nullopt});
    }
    // The size is in device-independent pixels: at a ratio of 2 the pixmap holds up to 128 by 128
    // real ones.
    QPixmap pixmap = icon.pixmap(QSize(64, 64), devicePixelRatio);
    return pixmap;
}
} // namespace

OnboardingView::OnboardingView(AppState &app, QWidget *parent)
    : QWidget(parent)
    , m_app(app)
{
    setObjectName(QStringLiteral("onboardingView"));
    setFixedWidth(360);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(20, 20, 20, 20);
    column->setSpacing(12);

    // Signing out while the settings cannot be saved leaves the account signed in at the
    // next start.
    auto *saveError = new SettingsSaveErrorLine(m_app.settings(), this);
    saveError->setAlignment(Qt::AlignCenter);
    column->addWidget(saveError);

    auto *icon = new QLabel(this);
    icon->setPixmap(applicationIcon(devicePixelRatioF()));
    icon->setFixedSize(64, 64);
    // An icon may hand back a pixmap smaller than asked for; scaling makes it fill the label all
    // the same.
    icon->setScaledContents(true);
    // Decoration only: nothing for assistive technology to read.
    icon->setAccessibleName(QString());
    icon->setAccessibleDescription(QString());
    icon->setAttribute(Qt::WA_TransparentForMouseEvents);
    icon->setFocusPolicy(Qt::NoFocus);
    column->addWidget(icon, 0, Qt::AlignHCenter);

    auto *title = new QLabel(QStringLiteral("Connect to Kestrik"), this);
    title->setFont(textFont(TextStyle::title3, QFont::Bold));
    title->setAlignment(Qt::AlignCenter);
    column->addWidget(title);

    auto *intro = new QLabel(QStringLiteral("KestrikBar creates Kestrik tasks straight from your menu bar. Paste your "
                                            "personal API token to get started."),
                             this);
    intro->setFont(textFont(TextStyle::callout));
    intro->setWordWrap(true);
    intro->setAlignment(Qt::AlignCenter);
    QPalette introPalette = intro->palette();
    introPalette.setColor(QPalette::WindowText, PopoverColors::secondary(palette()));
    intro->setPalette(introPalette);
    column->addWidget(intro);

    m_field = new QLineEdit(this);
    m_field->setEchoMode(QLineEdit::Password);
    m_field->setPlaceholderText(SignInRules::tokenPlaceholder());
    m_field->setAccessibleName(QStringLiteral("Kestrik personal API token"));
    m_field->setClearButtonEnabled(false);
    // refresh() uses m_error and m_connect, which are created further down, so the field's text
    // must not change before both exist.
    connect(m_field, &QLineEdit::textChanged, this, &OnboardingView::refresh);
    connect(m_field, &QLineEdit::returnPressed, this, &OnboardingView::connectToken);
    column->addWidget(m_field);

    m_error = new QLabel(this);
    m_error->setObjectName(QStringLiteral("signInError"));
    // Markup in a message is shown as typed rather than rendered.
    m_error->setTextFormat(Qt::PlainText);
    m_error->setFont(textFont(TextStyle::caption));
    m_error->setWordWrap(true);
    m_error->setAlignment(Qt::AlignCenter);
    m_error->setTextInteractionFlags(Qt::TextSelectableByMouse);
    QPalette errorPalette = m_error->palette();
    errorPalette.setColor(QPalette::WindowText, PopoverColors::red());
    m_error->setPalette(errorPalette);
    column->addWidget(m_error);

    m_connect = new BusyButton(QStringLiteral("Connect"), this);
    m_connect->setObjectName(QStringLiteral("connectButton"));
    m_connect->setMinimumWidth(60 + 2 * 12);
    m_connect->setDefault(true);
    m_connect->setProminent();
    connect(m_connect, &QPushButton::clicked, this, &OnboardingView::connectToken);
    column->addWidget(m_connect, 0, Qt::AlignHCenter);

    auto *link = new KeyboardLink(QStringLiteral("Find your token: Kestrik → Settings → Apps"),
                                  SignInRules::tokenHelpAddress(), this);
    link->setObjectName(QStringLiteral("tokenHelpLink"));
    link->setFont(textFont(TextStyle::caption));
    // Reached with Tab after Connect and opened with Return, like any other control.
    column->addWidget(link, 0, Qt::AlignHCenter);

    refresh();
}

void OnboardingView::connectToken()
{
    const QString token = SignInRules::connectToken(m_field->text());
    // Return in the field gets here even while the button is disabled, so an empty token and a
    // second attempt during a running one are turned away here too.
    if (token.isEmpty() || m_isBusy) {
        return;
    }
    // Set before the coroutine starts: it runs at once up to its first suspension, so a sign-in
    // that ends without suspending calls finish() inside this call, and setting the flag
    // afterwards would leave the view busy.
    m_isBusy = true;
    m_errorMessage.reset();
    refresh();
    // The lambda is written inside a member function because finish() is private and runSignIn()
    // could not call it. Dropping the returned task does not stop the coroutine.
    runSignIn(QPointer<AppState>(&m_app), token, QPointer<OnboardingView>(this),
              [](OnboardingView *view, std::optional<QString> error) { view->finish(std::move(error)); });
}

void OnboardingView::finish(std::optional<QString> error)
{
    m_isBusy = false;
    m_errorMessage = std::move(error);
    refresh();
    // Emitted last, so a listener that reads isBusy() or errorMessage() finds the outcome of this
    // attempt.
    Q_EMIT attemptFinished();
}

void OnboardingView::refresh()
{
    m_connect->setEnabled(SignInRules::isConnectEnabled(m_field->text(), m_isBusy));
    m_connect->setBusy(m_isBusy);
    // Typing also leads here but leaves m_errorMessage alone, so an old error stays visible until
    // the next attempt clears it.
    m_error->setText(m_errorMessage.value_or(QString()));
    m_error->setVisible(m_errorMessage.has_value());
}

} // namespace kestrik::views
