/*
 * Puts the settings view in a window of its own that fits itself to the view and is gone after
 * closing.
 */
#include "views/settings/SettingsWindow.h"

#include "views/settings/SettingsView.h"

#include <QKeySequence>
#include <QShortcut>
#include <QVBoxLayout>

namespace kestrik::views {

SettingsWindow::SettingsWindow(AppState &app, SettingsServices services, QWidget *parent)
    : QWidget(parent, Qt::Window)
{
    setObjectName(QStringLiteral("settingsWindow"));
    setWindowTitle(QStringLiteral("KestrikBar Settings"));
    setAttribute(Qt::WA_DeleteOnClose);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    // Holds the window at the layout's size hint, so it follows the shown tab and cannot be
    // resized by hand.
    layout->setSizeConstraint(QLayout::SetFixedSize);
    m_view = new SettingsView(app, std::move(services), this);
    layout->addWidget(m_view);
    auto *close = new QShortcut(QKeySequence::Close, this);
    connect(close, &QShortcut::activated, this, &QWidget::close);
    // Escape as well, as a dialog closes.
    connect(new QShortcut(QKeySequence(Qt::Key_Escape), this), &QShortcut::activated, this, &QWidget::close);
}

void SettingsWindow::present()
{
    // show() alone does not bring forward a window that is already open.
    show();
    raise();
    activateWindow();
}

} // namespace kestrik::views
