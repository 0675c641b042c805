#pragma once

#include <QString>

class QHBoxLayout;
class QLabel;
class QPushButton;
class QWidget;

// The pieces the template sheets share.
namespace kestrik::views::SheetParts {

// The sheet's title, in the title-3 style at semibold weight.
QLabel *title(const QString &text, QWidget *parent);

// The row that ends a sheet: "Cancel", then "Save" as the default button, at its trailing
// edge. The caller connects both and adds the row.
struct Buttons
{
    QHBoxLayout *row;
    QPushButton *cancel;
    QPushButton *save;
};
Buttons buttons(QWidget *parent);

} // namespace kestrik::views::SheetParts
