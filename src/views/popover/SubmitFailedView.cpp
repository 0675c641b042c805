/*
 * Builds the centred column shown after a failed create: symbol, title, reason, the template and
 * kept-capture lines, then the buttons. The optional retry job ID, set once in the constructor,
 * decides whether "Retry" exists, how the hidden hint reads and where the keyboard lands. Both
 * buttons hand over to AppState, so the view itself neither resubmits nor changes the draft.
 */
#include "views/popover/SubmitFailedView.h"

#include "app/AppState.h"
#include "views/popover/ResultViewParts.h"
#include "views/style/PopoverColors.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace kestrik::views {

SubmitFailedView::SubmitFailedView(AppState &app, QString message, std::optional<QUuid> retryJobID, QWidget *parent)
    : QWidget(parent)
    , m_app(app)
    , m_retryJobID(retryJobID)
{
    setObjectName(QStringLiteral("submitFailed"));
    setMinimumHeight(180);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(20, 20, 20, 20);
    column->setSpacing(10);
    column->addStretch(1);
    column->addWidget(ResultViewParts::symbol(QStringLiteral("xmark.octagon.fill"), 34, PopoverColors::red(), this), 0,
                      Qt::AlignHCenter);
    auto *title = new QLabel(QStringLiteral("Couldn't create task"), this);
    title->setFont(textFont(TextStyle::headline));
    column->addWidget(title, 0, Qt::AlignHCenter);
    auto *text = ResultViewParts::secondaryText(message, TextStyle::callout, this);
    text->setObjectName(QStringLiteral("message"));
    text->setAlignment(Qt::AlignCenter);
    text->setWordWrap(true);
    column->addWidget(text);
    column->addWidget(ResultViewParts::templateListLine(m_app, this));
    column->addWidget(ResultViewParts::keptCapturesLine(m_app, this));

    auto *buttons = new QHBoxLayout;
    buttons->setSpacing(8);
    buttons->addStretch(1);
    // Without a job ID m_retry stays null; takeKeyboard() relies on that to choose the other
    // button.
    if (m_retryJobID) {
        m_retry = ResultViewParts::prominentButton(QStringLiteral("Retry"), this);
        // Dereferencing the optional is valid here: the connection is made only when it holds an
        // ID, and nothing in the class resets it.
        connect(m_retry, &QPushButton::clicked, this, [this] { m_app.retryForegroundSubmit(*m_retryJobID); });
        buttons->addWidget(m_retry);
    }
    m_back = ResultViewParts::button(QStringLiteral("Back to editing"), this);
    connect(m_back, &QPushButton::clicked, this, &SubmitFailedView::backToEditing);
    // Return presses it as it does "Retry" (Space too, as any button).
    ResultViewParts::pressOnReturn(m_back);
    buttons->addWidget(m_back);
    buttons->addStretch(1);
    column->addLayout(buttons);

    const QString howToGoOn = m_retryJobID ? QStringLiteral("Retry or go back to editing to write the next task.")
                                           : QStringLiteral("Go back to editing to write the next task.");
    m_howToGoOn = ResultViewParts::secondaryText(howToGoOn, TextStyle::caption, this);
    m_howToGoOn->setObjectName(QStringLiteral("howToGoOn"));
    m_howToGoOn->setAlignment(Qt::AlignCenter);
    m_howToGoOn->setWordWrap(true);
    // A hidden widget takes no room in the layout, so the column stays centred without a gap until
    // the hint is shown.
    m_howToGoOn->hide();
    column->addWidget(m_howToGoOn);
    column->addStretch(1);
}

// Can be called for every kept key: showing a visible label again changes nothing, and the class
// never hides it afterwards.
void SubmitFailedView::keptTypedKeys()
{
    m_howToGoOn->show();
}

void SubmitFailedView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // The keyboard leaves with the view before: on "Retry", which loses nothing, rather
    // than falling through to the header, where Space would open the list picker.
    if (!m_appeared) {
        // Show events also come when the view is shown again. The flag keeps those from moving the
        // keyboard off a button the user has since chosen.
        m_appeared = true;
        takeKeyboard();
    }
}

// Needs the finished constructor: m_back exists in either case, so there is a target even without
// a job to retry.
void SubmitFailedView::takeKeyboard()
{
    (m_retry != nullptr ? m_retry : m_back)->setFocus(Qt::OtherFocusReason);
}

void SubmitFailedView::backToEditing()
{
    // The draft was not cleared by submitting, so the composer comes back with what was
    // sent.
    m_app.backToEditing();
}

} // namespace kestrik::views
