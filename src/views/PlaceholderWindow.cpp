#include "views/PlaceholderWindow.h"

#include <QLabel>
#include <QVBoxLayout>

namespace kestrik::views {

PlaceholderWindow::PlaceholderWindow(const QString &title, const QString &text, QWidget *parent)
    : QWidget(parent, Qt::Window)
{
    setWindowTitle(title);
    auto *layout = new QVBoxLayout(this);
    auto *label = new QLabel(text, this);
    label->setAlignment(Qt::AlignCenter);
    label->setWordWrap(true);
    layout->addWidget(label);
    resize(420, 240);
}

void PlaceholderWindow::present()
{
    show();
    raise();
    activateWindow();
}

} // namespace kestrik::views
