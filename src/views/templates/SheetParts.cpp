/*
 * Makes the widgets common to the template sheets; they belong to the parent given, while the row
 * has no owner until the caller adds it to a layout.
 */
#include "views/templates/SheetParts.h"

#include "views/style/TextStyle.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>

namespace kestrik::views::SheetParts {

QLabel *title(const QString &text, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setFont(textFont(TextStyle::title3, QFont::DemiBold));
    return label;
}

Buttons buttons(QWidget *parent)
{
    auto *row = new QHBoxLayout;
    row->addStretch(1);
    auto *cancel = new QPushButton(QStringLiteral("Cancel"), parent);
    // In a dialog, focus on "Cancel" would otherwise make it the default.
    cancel->setAutoDefault(false);
    row->addWidget(cancel);
    auto *save = new QPushButton(QStringLiteral("Save"), parent);
    save->setDefault(true);
    row->addWidget(save);
    return Buttons{row, cancel, save};
}

} // namespace kestrik::views::SheetParts
