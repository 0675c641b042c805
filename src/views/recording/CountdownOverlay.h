#pragma once

#include <QTimer>
#include <QWidget>

#include <functional>

namespace kestrik::views {

// The count before a recording starts: a large number counting down one step a second
// over the dimmed screen that holds the pointer. It takes no input (clicks reach the
// windows below) and cannot be cancelled. When the count reaches 0 it closes and calls
// `onComplete`, once. Without a compositing manager only a rounded square around the
// number is drawn, since nothing translucent can be shown.
class CountdownOverlay : public QWidget
{
    Q_OBJECT

public:
    CountdownOverlay(int seconds, std::function<void()> onComplete, QWidget *parent = nullptr);

    // Covers the screen under the pointer and starts counting.
    void start();

    [[nodiscard]] int remaining() const { return m_remaining; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void tick();
    [[nodiscard]] QRect numberPlate() const;

    int m_remaining;
    std::function<void()> m_onComplete;
    QTimer m_timer;
    bool m_translucent = false;
};

} // namespace kestrik::views
