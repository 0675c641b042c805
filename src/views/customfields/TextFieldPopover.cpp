/*
 * Builds the editor for a text chip and keeps no value of its own. Typing goes to the chip's
 * setEditingText, whose signal leads back to refresh; that updates the field, the number warning
 * and Clear. Return, Done and Clear end in the chip's commit. The chip is held by a QPointer, so
 * refresh and commit do nothing once it is gone.
 */
#include "views/customfields/TextFieldPopover.h"

#include "features/capture/customfields/TextFieldChipModel.h"
#include "support/SystemColors.h"
#include "views/customfields/TextFieldChip.h"
#include "views/fields/PopoverChip.h"
#include "views/popover/CappedLabel.h"
#include "views/style/TextStyle.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace kestrik::views {

TextFieldPopover::TextFieldPopover(TextFieldChip &chip, QWidget *parent)
    : QWidget(parent)
    , m_chip(&chip)
{
    setObjectName(QStringLiteral("textFieldPopover"));
    const CustomField &field = chip.field();
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(12, 12, 12, 12);
    column->setSpacing(8);

    // A long name wraps within the field's width instead of widening the popover.
    constexpr int fieldWidth = 220;
    m_heading = new CappedLabel(field.name, 0, this);
    m_heading->setFont(textFont(TextStyle::headline));
    m_heading->setMaximumWidth(fieldWidth);
    column->addWidget(m_heading);

    m_field = new QLineEdit(this);
    m_field->setObjectName(QStringLiteral("customTextField"));
    m_field->setFixedWidth(fieldWidth);
    m_field->setPlaceholderText(TextFieldChipModel::placeholder(field.type));
    m_field->setAccessibleName(field.name);
    m_field->setText(chip.editingText());
    // textEdited fires for typing but not for setText, so the write in refresh does not come back
    // here.
    connect(m_field, &QLineEdit::textEdited, &chip, &TextFieldChip::setEditingText);
    connect(m_field, &QLineEdit::returnPressed, this, &TextFieldPopover::commit);
    column->addWidget(m_field);

    m_warning = new QLabel(QStringLiteral("Enter a number"), this);
    m_warning->setObjectName(QStringLiteral("numberWarning"));
    m_warning->setFont(textFont(TextStyle::caption));
    QPalette red = m_warning->palette();
    red.setColor(QPalette::WindowText, SystemColors::red());
    m_warning->setPalette(red);
    column->addWidget(m_warning);

    auto *buttons = new QHBoxLayout;
    m_clear = new QPushButton(QStringLiteral("Clear"), this);
    m_clear->setAutoDefault(false);
    // Clear is a commit of empty text: the chip must be emptied first, or commit would store what
    // was typed.
    connect(m_clear, &QPushButton::clicked, this, [this] {
        if (m_chip) {
            m_chip->setEditingText(QString());
        }
        commit();
    });
    buttons->addWidget(m_clear);
    buttons->addStretch(1);
    m_done = new QPushButton(QStringLiteral("Done"), this);
    m_done->setFont(textFont(TextStyle::callout));
    m_done->setDefault(true);
    m_done->setAutoDefault(false);
    connect(m_done, &QPushButton::clicked, this, &TextFieldPopover::commit);
    buttons->addWidget(m_done);
    column->addLayout(buttons);

    connect(&chip, &TextFieldChip::editingTextChanged, this, &TextFieldPopover::refresh);
    connect(&chip, &TextFieldChip::storedTextChanged, this, &TextFieldPopover::refresh);
    refresh();
}

void TextFieldPopover::refresh()
{
    if (!m_chip) {
        return;
    }
    // After typing, both texts already match. Calling setText anyway would move the caret to the
    // end, for instance after inserting a digit in the middle of 125.
    if (m_field->text() != m_chip->editingText()) {
        m_field->setText(m_chip->editingText());
    }
    const bool warn = TextFieldChipModel::showsNumberWarning(m_chip->field().type, m_chip->editingText());
    // isVisibleTo answers for the label itself; isVisible would be false while the popover is not
    // on screen yet, as in the constructor. The popover is refitted just when the warning appears
    // or goes.
    if (m_warning->isVisibleTo(this) != warn) {
        m_warning->setVisible(warn);
        PopoverChip::refit(this);
    }
    m_clear->setEnabled(TextFieldChipModel::canClear(m_chip->storedText(), m_chip->editingText()));
}

void TextFieldPopover::commit()
{
    if (m_chip) {
        m_chip->commit();
    }
}

} // namespace kestrik::views
