#include "views/popover/KeyringUnavailableView.h"

#include "app/AppState.h"
#include "views/SettingsSaveErrorLine.h"
#include "views/style/BusyButton.h"
#include "views/style/PopoverColors.h"
#include "views/style/SymbolIcon.h"
#include "views/style/TextStyle.h"

#include <QLabel>
#include <QPointer>
#include <QVBoxLayout>

namespace kestrik::views {

namespace {

// Runs to its end whatever happens to the view: the state's check replaces it.
QCoro::Task<void> retry(QPointer<AppState> app)
{
    if (app) {
        co_await app->retryStoredToken();
    }
}

} // namespace

KeyringUnavailableView::KeyringUnavailableView(AppState &app, QWidget *parent)
    : QWidget(parent)
    , m_app(app)
{
    setObjectName(QStringLiteral("keyringUnavailableView"));
    setFixedWidth(360);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(20, 20, 20, 20);
    column->setSpacing(12);

    // A change made meanwhile (in the settings window) that cannot be saved is said here too.
    auto *saveError = new SettingsSaveErrorLine(m_app.settings(), this);
    saveError->setAlignment(Qt::AlignCenter);
    column->addWidget(saveError);

    auto *icon = new QLabel(this);
    icon->setPixmap(SymbolIcon::pixmap(QStringLiteral("exclamationmark.triangle.fill"), 32, PopoverColors::orange(),
                                       devicePixelRatioF()));
    // Decoration only: the message says it.
    icon->setAttribute(Qt::WA_TransparentForMouseEvents);
    column->addWidget(icon, 0, Qt::AlignHCenter);

    m_message = new QLabel(this);
    m_message->setObjectName(QStringLiteral("keyringFailure"));
    m_message->setTextFormat(Qt::PlainText);
    m_message->setFont(textFont(TextStyle::body));
    m_message->setWordWrap(true);
    m_message->setAlignment(Qt::AlignCenter);
    m_message->setTextInteractionFlags(Qt::TextSelectableByMouse);
    column->addWidget(m_message);

    m_tryAgain = new BusyButton(QStringLiteral("Try again"), this);
    m_tryAgain->setObjectName(QStringLiteral("tryAgainButton"));
    // Return on it presses it, as on the sign-in view's Connect.
    m_tryAgain->setDefault(true);
    m_tryAgain->setProminent();
    connect(m_tryAgain, &QPushButton::clicked, this, [this] {
        // The keyring's unlock prompt is another program's window, and the open popover
        // holds the keyboard: it gives way, so that the password goes to the prompt.
        if (PopoverControlling *controller = m_app.popoverController()) {
            controller->closePopover();
        }
        retry(QPointer<AppState>(&m_app));
    });
    column->addWidget(m_tryAgain, 0, Qt::AlignHCenter);

    connect(&m_app, &AppState::keyringFailureChanged, this, &KeyringUnavailableView::refresh);
    refresh();
}

void KeyringUnavailableView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // The one thing to do here: Return or Space tries again.
    if (!m_appeared) {
        m_appeared = true;
        m_tryAgain->setFocus(Qt::OtherFocusReason);
    }
}

void KeyringUnavailableView::refresh()
{
    m_message->setText(m_app.keyringFailure().value_or(QString()));
}

} // namespace kestrik::views
