#pragma once

#include <QTimer>
#include <QWidget>

namespace kestrik::views {

// A small indeterminate progress indicator: an arc that turns while the widget is shown.
class Spinner : public QWidget
{
    Q_OBJECT
public:
    explicit Spinner(int size, QWidget *parent = nullptr);

    void setColor(const QColor &color);

protected:
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    QTimer m_timer;
    int m_angle = 0;
    QColor m_color;
};

} // namespace kestrik::views
