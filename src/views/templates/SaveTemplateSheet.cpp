/*
 * Asks for a name and hands it to AppState, which stores the current draft under it. Each change
 * of the field runs refreshSave(), while Enter and "Save" both run save(). Saving, "Cancel" and
 * Escape all end in finished(); the sheet does not hide itself, so its owner has to act on that
 * signal.
 */
#include "views/templates/SaveTemplateSheet.h"

#include "app/AppState.h"
#include "features/templates/TemplateEditing.h"
#include "support/TextTrimming.h"
#include "views/templates/SheetParts.h"

#include <QKeyEvent>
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
    column->addWidget(SheetParts::title(QStringLiteral("Save as Template"), this));
    m_name = new QLineEdit(this);
    m_name->setObjectName(QStringLiteral("templateNameField"));
    m_name->setPlaceholderText(QStringLiteral("Template name"));
    m_name->setAccessibleName(QStringLiteral("Template name"));
    column->addWidget(m_name);

    const SheetParts::Buttons buttons = SheetParts::buttons(this);
    m_cancel = buttons.cancel;
    m_save = buttons.save;
    connect(m_cancel, &QPushButton::clicked, this, &SaveTemplateSheet::finished);
    connect(m_save, &QPushButton::clicked, this, &SaveTemplateSheet::save);
    column->addLayout(buttons.row);

    connect(m_name, &QLineEdit::textChanged, this, &SaveTemplateSheet::refreshSave);
    connect(m_name, &QLineEdit::returnPressed, this, &SaveTemplateSheet::save);
    refreshSave();
}

void SaveTemplateSheet::showEvent(QShowEvent *event)
{
    // Offered as typed in the composer, surrounding blanks and all; saving trims them.
    if (m_name->text().isEmpty() && !m_app.draft().name().isEmpty()) {
        // Filled only while empty, so a name already typed survives hiding and showing the sheet.
        // setText() also fires textChanged, which updates "Save".
        m_name->setText(m_app.draft().name());
        // Selected, so that typing replaces the suggestion.
        m_name->selectAll();
    }
    QWidget::showEvent(event);
}

void SaveTemplateSheet::keyPressEvent(QKeyEvent *event)
{
    // Taken here, before it reaches the popover's window, which Escape would close.
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        // Goes through the button so that Escape and "Cancel" share one path.
        m_cancel->click();
        return;
    }
    QWidget::keyPressEvent(event);
}

void SaveTemplateSheet::refreshSave()
{
    m_save->setEnabled(TemplateEditing::isUsableName(m_name->text()));
}

void SaveTemplateSheet::save()
{
    // Needed because Enter in the field comes here directly, even while "Save" is disabled.
    if (!TemplateEditing::isUsableName(m_name->text())) {
        return;
    }
    m_app.saveCurrentAsTemplate(trimWhitespaces(m_name->text()));
    Q_EMIT finished();
}

} // namespace kestrik::views
