/*
 * Makes the labels and buttons of the result views and keeps two of the lines in step with
 * AppState. Each maker returns a widget owned by the parent it is given. Since button() turns
 * auto-default off, QPushButton does not answer Return by itself there; pressOnReturn() adds that
 * to a chosen button through an event filter. The two state lines start as empty secondaryText()
 * labels, refresh once when made, then follow their change signal.
 */
#include "views/popover/ResultViewParts.h"

#include "app/AppState.h"
#include "features/popover/KeptCapturesNote.h"
#include "views/style/PopoverColors.h"
#include "views/style/SymbolIcon.h"

#include <QFontMetrics>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>

namespace kestrik::views::ResultViewParts {

namespace {
class ReturnPresses : public QObject
{
public:
    explicit ReturnPresses(QPushButton *button)
        : QObject(button)
        , m_button(button)
    {
        button->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched == m_button && event->type() == QEvent::KeyPress) {
            const auto *press = static_cast<QKeyEvent *>(event);
            const bool isReturn = press->key() == Qt::Key_Return || press->key() == Qt::Key_Enter;
            // Enter on the number pad carries KeypadModifier, so that one is masked out before the
            // test; with Shift, Ctrl, Alt or Meta held the key passes on unhandled.
            if (isReturn && (press->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
                m_button->click();
                return true;
            }
        }
        return QObject::eventFilter(watched, event);
    }

private:
    QPushButton *m_button;
};
} // namespace

QLabel *symbol(const QString &name, int size, const QColor &color, QWidget *parent)
{
    auto *label = new QLabel(parent);
    label->setPixmap(SymbolIcon::pixmap(name, size, color, label->devicePixelRatioF()));
    label->setFixedSize(size, size);
    label->setAccessibleName(name);
    label->setObjectName(QStringLiteral("resultSymbol"));
    return label;
}

QLabel *secondaryText(const QString &text, TextStyle style, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    // Callers pass file names and error messages: without this, QLabel would guess the format and
    // could render text that looks like markup.
    label->setTextFormat(Qt::PlainText);
    label->setFont(textFont(style));
    QPalette muted = label->palette();
    muted.setColor(QPalette::WindowText, PopoverColors::secondary(muted));
    label->setPalette(muted);
    return label;
}

QPushButton *button(const QString &text, QWidget *parent)
{
    auto *result = new QPushButton(text, parent);
    // Four of them share a row of the narrow popover: sized to their text.
    result->setFont(textFont(TextStyle::callout));
    result->setStyleSheet(QStringLiteral("QPushButton { padding: 3px 7px; }"));
    result->setAutoDefault(false);
    result->setCursor(Qt::PointingHandCursor);
    return result;
}

QPushButton *prominentButton(const QString &text, QWidget *parent)
{
    auto *result = button(text, parent);
    result->setDefault(true);
    return result;
}

QLabel *keptCapturesLine(AppState &app, QWidget *parent)
{
    auto *line = secondaryText(QString(), TextStyle::caption, parent);
    line->setObjectName(QStringLiteral("keptCaptures"));
    line->setAlignment(Qt::AlignCenter);
    line->setWordWrap(true);
    const auto refresh = [line, &app] {
        const std::optional<QString> note = keptCapturesNote(app.keptCaptures());
        line->setText(note.value_or(QString()));
        line->setVisible(note.has_value());
    };
    // The label is the connection's context, so the connection ends with it and the captured
    // pointer is not used after that.
    QObject::connect(&app, &AppState::keptCapturesChanged, line, refresh);
    // The signal tells only of changes, so the present state is read once here. The label needs a
    // parent by now: shown without one, it would open as a window of its own.
    refresh();
    return line;
}

QLabel *templateListLine(AppState &app, QWidget *parent)
{
    auto *line = secondaryText(QString(), TextStyle::caption, parent);
    line->setObjectName(QStringLiteral("templateListError"));
    line->setAlignment(Qt::AlignCenter);
    line->setWordWrap(true);
    const auto refresh = [line, &app] {
        const std::optional<QString> &error = app.templateListError();
        line->setText(error.value_or(QString()));
        line->setVisible(error.has_value());
    };
    QObject::connect(&app, &AppState::templateListErrorChanged, line, refresh);
    refresh();
    return line;
}

void pressOnReturn(QPushButton *button)
{
    // Not a leak: the filter makes the button its QObject parent and is deleted with it.
    new ReturnPresses(button);
}

void showCopyState(QPushButton *button, bool copied, const QString &label, const QString &symbol)
{
    // The icon is sized from the button's font, two pixels under the line height: a height of 17
    // gives a 15 pixel square.
    const int side = QFontMetrics(button->font()).height() - 2;
    button->setText(copied ? QStringLiteral("Copied") : label);
    button->setIcon(SymbolIcon::icon(copied ? QStringLiteral("checkmark") : symbol, side,
                                     button->palette().color(QPalette::ButtonText)));
    button->setIconSize(QSize(side, side));
}

} // namespace kestrik::views::ResultViewParts
