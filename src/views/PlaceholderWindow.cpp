/*
 * Builds a window around a centred text and creates the tab widget only when the first page is
 * added.
 */
#include "views/PlaceholderWindow.h"

#include "views/style/SymbolIcon.h"

#include <QLabel>
#include <QTabWidget>
#include <QVBoxLayout>

namespace kestrik::views {

PlaceholderWindow::PlaceholderWindow(const QString &title, const QString &text, QWidget *parent)
    : QWidget(parent, Qt::Window)
{
    setWindowTitle(title);
    auto *layout = new QVBoxLayout(this);
    m_text = new QLabel(text, this);
    m_text->setAlignment(Qt::AlignCenter);
    m_text->setWordWrap(true);
    layout->addWidget(m_text);
    resize(420, 240);
}

void PlaceholderWindow::addTab(QWidget *page, const QString &symbol, const QString &label)
{
    if (m_tabs == nullptr) {
        m_tabs = new QTabWidget(this);
        m_tabs->setDocumentMode(true);
        // Goes above the text, and its stretch of 1 gives it the spare height. The cast relies on
        // the layout made in the constructor.
        static_cast<QVBoxLayout *>(layout())->insertWidget(0, m_tabs, 1);
        m_text->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    }
    const int glyph = QFontMetrics(font()).height();
    m_tabs->addTab(page, SymbolIcon::icon(symbol, glyph, palette().color(QPalette::WindowText)), label);
    // Only ever grows: at 420 by 240, a hint of 500 by 200 gives 500 by 240.
    resize(size().expandedTo(sizeHint()));
}

void PlaceholderWindow::present()
{
    show();
    raise();
    activateWindow();
}

} // namespace kestrik::views
