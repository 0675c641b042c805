#include "views/popover/SubmitProgressView.h"

#include "app/AppState.h"
#include "features/popover/SubmitProgressLabel.h"
#include "views/popover/ResultViewParts.h"
#include "views/popover/Spinner.h"

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace kestrik::views {

SubmitProgressView::SubmitProgressView(AppState &app, QWidget *parent)
    : QWidget(parent)
    , m_app(app)
{
    setObjectName(QStringLiteral("submitProgress"));
    setMinimumHeight(180);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(20, 20, 20, 20);
    column->setSpacing(14);
    column->addStretch(1);
    column->addWidget(new Spinner(20, this), 0, Qt::AlignHCenter);
    m_label = ResultViewParts::secondaryText(QString(), TextStyle::callout, this);
    m_label->setObjectName(QStringLiteral("progressLabel"));
    m_label->setAlignment(Qt::AlignCenter);
    m_label->setWordWrap(true);
    column->addWidget(m_label);
    column->addWidget(ResultViewParts::keptCapturesLine(m_app, this));
    m_createNew = ResultViewParts::prominentButton(QStringLiteral("Create New Task"), this);
    connect(m_createNew, &QPushButton::clicked, this, [this] { m_app.backgroundActiveSubmit(); });
    column->addWidget(m_createNew, 0, Qt::AlignHCenter);
    column->addStretch(1);

    connect(&m_app, &AppState::foregroundSubmitChanged, this, &SubmitProgressView::refresh);
    refresh();
}

void SubmitProgressView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // The keyboard leaves with the composer: it lands on "Create New Task", so Return frees
    // the composer while the job goes on in the background.
    if (!m_appeared) {
        m_appeared = true;
        takeKeyboard();
    }
}

void SubmitProgressView::takeKeyboard()
{
    m_createNew->setFocus(Qt::OtherFocusReason);
}

QString SubmitProgressView::label() const
{
    return m_label->text();
}

void SubmitProgressView::refresh()
{
    // The popover replaces this view once the session ends or reaches a result.
    if (const auto &session = m_app.foregroundSubmit()) {
        m_label->setText(submitProgressLabel(*session));
        setAccessibleName(m_label->text());
    }
}

} // namespace kestrik::views
