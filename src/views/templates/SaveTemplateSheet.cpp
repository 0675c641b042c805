#include "views/templates/SaveTemplateSheet.h"

#include "app/AppState.h"
#include "features/templates/TemplateEditing.h"
#include "support/TextTrimming.h"
#include "views/style/TextStyle.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace kestrik::views {

SaveTemplateSheet::SaveTemplateSheet(AppState &app, QWidget *parent)
    : QWidget(parent)
    , m_app(app)
{
    setObjectName(QStringLiteral("saveTemplateSheet"));
    setFixedWidth(360);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(20, 20, 20, 20);
    column->setSpacing(14);
    auto *title = new QLabel(QStringLiteral("Save as Template"), this);
    title->setFont(textFont(TextStyle::title3, QFont::DemiBold));
    column->addWidget(title);
    m_name = new QLineEdit(this);
    m_name->setObjectName(QStringLiteral("templateNameField"));
    m_name->setPlaceholderText(QStringLiteral("Template name"));
    m_name->setAccessibleName(QStringLiteral("Template name"));
    column->addWidget(m_name);

    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    m_cancel = new QPushButton(QStringLiteral("Cancel"), this);
    m_cancel->setAutoDefault(false);
    connect(m_cancel, &QPushButton::clicked, this, &SaveTemplateSheet::finished);
    buttons->addWidget(m_cancel);
    m_save = new QPushButton(QStringLiteral("Save"), this);
    m_save->setDefault(true);
    connect(m_save, &QPushButton::clicked, this, &SaveTemplateSheet::save);
    buttons->addWidget(m_save);
    column->addLayout(buttons);

    connect(m_name, &QLineEdit::textChanged, this, &SaveTemplateSheet::refreshSave);
    connect(m_name, &QLineEdit::returnPressed, this, &SaveTemplateSheet::save);
    refreshSave();
}

void SaveTemplateSheet::showEvent(QShowEvent *event)
{
    // Offered as typed in the composer, surrounding blanks and all; saving trims them.
    if (m_name->text().isEmpty() && !m_app.draft().name().isEmpty()) {
        m_name->setText(m_app.draft().name());
        m_name->selectAll();
    }
    QWidget::showEvent(event);
}

void SaveTemplateSheet::refreshSave()
{
    m_save->setEnabled(TemplateEditing::isUsableName(m_name->text()));
}

void SaveTemplateSheet::save()
{
    if (!TemplateEditing::isUsableName(m_name->text())) {
        return;
    }
    m_app.saveCurrentAsTemplate(trimWhitespaces(m_name->text()));
    Q_EMIT finished();
}

} // namespace kestrik::views
