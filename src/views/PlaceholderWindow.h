#pragma once

#include <QString>
#include <QWidget>

namespace kestrik::views {

// A plain window with one line of text, standing in for a window still to be built.
class PlaceholderWindow : public QWidget
{
    Q_OBJECT

public:
    PlaceholderWindow(const QString &title, const QString &text, QWidget *parent = nullptr);

    // Shows it, or brings it forward when already shown.
    void present();
};

} // namespace kestrik::views
