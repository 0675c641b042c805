#pragma once

#include "views/style/TextStyle.h"

#include <QColor>
#include <QString>

class QLabel;
class QPushButton;
class QWidget;

namespace kestrik {
class AppState;
}

namespace kestrik::views::ResultViewParts {

// The pieces the progress and result views are made of.

// A symbol drawn `size` pixels square; its accessible name is the symbol's.
QLabel *symbol(const QString &name, int size, const QColor &color, QWidget *parent);

// Text in `style`, in the secondary colour.
QLabel *secondaryText(const QString &text, TextStyle style, QWidget *parent);

// The view's main action: drawn as the default button, but Return does not press it.
QPushButton *prominentButton(const QString &text, QWidget *parent);

// An ordinary push button.
QPushButton *button(const QString &text, QWidget *parent);

// The line that says what waits for the next task while the submission is on show
// (screenshots, recordings taken meanwhile); hidden while nothing does. Follows the state.
QLabel *keptCapturesLine(AppState &app, QWidget *parent);

// The line that says the template's list wasn't found, so that the task went to the list
// shown; hidden while nothing says so. Follows the state.
QLabel *templateListLine(AppState &app, QWidget *parent);

// Return (or Enter) on `button` presses it, although it is no default button.
void pressOnReturn(QPushButton *button);

// Sets the label and symbol of a copy button: `label` with `symbol`, or "Copied" with a
// check mark while `copied`.
void showCopyState(QPushButton *button, bool copied, const QString &label, const QString &symbol);

} // namespace kestrik::views::ResultViewParts
