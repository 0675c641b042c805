/*
 * Wraps a frameless plain-text editor in a painted rounded box whose height follows the text. Each
 * change of the document refits the height, and is passed on as textEdited() unless setText()
 * caused it. An owner can therefore write its model back through setText() without hearing its own
 * change.
 */
#include "views/popover/DescriptionEditor.h"

#include "views/style/TextStyle.h"

#include <QAbstractTextDocumentLayout>
#include <QPainter>
#include <QPainterPath>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTextDocument>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace kestrik::views {

namespace {
constexpr int padding = 6;
} // namespace

DescriptionEditor::DescriptionEditor(QWidget *parent)
    : DescriptionEditor(
          Options{QStringLiteral("Add description — Markdown supported. Paste or drop images to attach."),
                  QStringLiteral("Task description"), 84, 160},
          parent)
{
}

DescriptionEditor::DescriptionEditor(const Options &options, QWidget *parent)
    : QWidget(parent)
    , m_editor(new QPlainTextEdit(this))
    , m_options(options)
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(padding, padding, padding, padding);
    m_editor->setFrameShape(QFrame::NoFrame);
    m_editor->setFont(textFont(TextStyle::body));
    m_editor->setPlaceholderText(m_options.placeholder);
    m_editor->setAccessibleName(m_options.accessibleName);
    // Tab leaves the editor instead of inserting a tab character.
    m_editor->setTabChangesFocus(true);
    // The rounded fill behind shows through.
    m_editor->viewport()->setAutoFillBackground(false);
    m_editor->setStyleSheet(QStringLiteral("QPlainTextEdit { background: transparent; }"));
    layout->addWidget(m_editor);
    // Focusing this widget puts the cursor in the inner editor.
    setFocusProxy(m_editor);

    connect(m_editor, &QPlainTextEdit::textChanged, this, [this] {
        fitHeight();
        if (!m_settingText) {
            Q_EMIT textEdited(m_editor->toPlainText());
        }
    });
    // Sets the first height, as no textChanged has arrived yet.
    fitHeight();
}

QString DescriptionEditor::text() const
{
    return m_editor->toPlainText();
}

void DescriptionEditor::setText(const QString &text)
{
    if (m_editor->toPlainText() == text) {
        return;
    }
    // setPlainText() emits textChanged synchronously, so the flag covers just this call: the
    // height is refitted, but no textEdited() goes out.
    m_settingText = true;
    m_editor->setPlainText(text);
    m_settingText = false;
}

bool DescriptionEditor::showsPlaceholder() const
{
    return m_editor->document()->isEmpty();
}

void DescriptionEditor::fitHeight()
{
    // The plain-text layout measures its height in lines.
    const qreal lines = std::max<qreal>(1, m_editor->document()->documentLayout()->documentSize().height());
    // With a line spacing of 17 and a document margin of 4, 3 lines give 51 + 8 + 12 = 71, raised
    // to a minimum of 84; 10 lines give 190, cut to a maximum of 160, and the editor scrolls.
    const int content = static_cast<int>(std::ceil(lines * m_editor->fontMetrics().lineSpacing()))
                      + 2 * static_cast<int>(m_editor->document()->documentMargin()) + 2 * padding;
    setFixedHeight(std::clamp(content, m_options.minimumHeight, m_options.maximumHeight));
}

void DescriptionEditor::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QColor fill = palette().color(QPalette::WindowText);
    // A quaternary fill at half strength: a faint wash of the text colour.
    fill.setAlphaF(0.05);
    QPainterPath path;
    path.addRoundedRect(QRectF(rect()), 8, 8);
    painter.fillPath(path, fill);
}

} // namespace kestrik::views
