#pragma once

#include <QString>
#include <QWidget>

class QLabel;
class QTabWidget;

namespace kestrik::views {

// A plain window with one line of text, standing in for a window still to be built. Pages
// that are built already can be added to it as tabs above the text.
class PlaceholderWindow : public QWidget
{
    Q_OBJECT

public:
    PlaceholderWindow(const QString &title, const QString &text, QWidget *parent = nullptr);

    // Adds `page` (taken over) as a tab named `label` with the symbol `symbol`.
    void addTab(QWidget *page, const QString &symbol, const QString &label);
    // Null until a tab is added.
    [[nodiscard]] QTabWidget *tabs() const { return m_tabs; }

    // Shows it, or brings it forward when already shown.
    void present();

private:
    QLabel *m_text;
    QTabWidget *m_tabs = nullptr;
};

} // namespace kestrik::views
