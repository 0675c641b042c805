/*
 * Keeps a borderless text field as tall as its wrapped text and reports the edits the user makes.
 * A text change first refits the height and then emits the new text, unless setName() caused it. A
 * resize refits too, since a new width wraps the text anew.
 */
#include "views/popover/TaskNameField.h"

#include "views/style/TextStyle.h"

#include <QAbstractTextDocumentLayout>
#include <QKeyEvent>
#include <QTextDocument>

#include <algorithm>
#include <cmath>

namespace kestrik::views {

namespace {
constexpr int maximumLines = 3;
} // namespace

TaskNameField::TaskNameField(QWidget *parent)
    : QPlainTextEdit(parent)
{
    setObjectName(QStringLiteral("taskNameField"));
    setFrameShape(QFrame::NoFrame);
    setFont(textFont(TextStyle::title3, QFont::Medium));
    setPlaceholderText(QStringLiteral("Task name"));
    setAccessibleName(QStringLiteral("Task name"));
    setTabChangesFocus(true);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    viewport()->setAutoFillBackground(false);
    setStyleSheet(QStringLiteral("QPlainTextEdit { background: transparent; }"));
    document()->setDocumentMargin(2);
    connect(this, &QPlainTextEdit::textChanged, this, [this] {
        fitHeight();
        if (!m_settingText) {
            Q_EMIT nameEdited(toPlainText());
        }
    });
    fitHeight();
}

void TaskNameField::setName(const QString &text)
{
    if (toPlainText() == text) {
        return;
    }
    // setPlainText() emits textChanged before it returns. The flag keeps that change from going
    // out as a user's edit, while the height is still fitted.
    m_settingText = true;
    setPlainText(text);
    m_settingText = false;
}

int TaskNameField::heightForLines(int lines) const
{
    // With a line spacing of 20 and no contents margins, one line gives 24 and three give 64.
    return lines * fontMetrics().lineSpacing() + 2 * static_cast<int>(document()->documentMargin())
         + contentsMargins().top() + contentsMargins().bottom();
}

QSize TaskNameField::sizeHint() const
{
    return {200, height() > 0 ? height() : heightForLines(1)};
}

QSize TaskNameField::minimumSizeHint() const
{
    return {60, heightForLines(1)};
}

void TaskNameField::keyPressEvent(QKeyEvent *event)
{
    const bool isReturn = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    // Enter on the keypad carries KeypadModifier, which is masked out so that it counts as a plain
    // Return.
    if (isReturn && (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
        event->accept();
        return;
    }
    QPlainTextEdit::keyPressEvent(event);
}

void TaskNameField::resizeEvent(QResizeEvent *event)
{
    QPlainTextEdit::resizeEvent(event);
    fitHeight();
}

void TaskNameField::fitHeight()
{
    // The plain-text layout measures its height in (wrapped) lines.
    const int lines = static_cast<int>(std::ceil(document()->documentLayout()->documentSize().height()));
    // An empty name still takes one line, and a name wrapped to five is held at three.
    const int wanted = heightForLines(std::clamp(lines, 1, maximumLines));
    // setFixedHeight() can bring another resizeEvent(), which calls this again; the comparison
    // ends that round once the height fits.
    if (height() != wanted || minimumHeight() != wanted) {
        setFixedHeight(wanted);
    }
}

} // namespace kestrik::views
