#pragma once

#include <QPoint>
#include <QRect>
#include <QWidget>

#include <optional>

namespace kestrik::views {

// The frameless window that drops from the tray icon and hosts the popover's content.
// It behaves like a transient popover: a click anywhere outside closes it (a click on the
// tray icon included, which then only closes it), and so does Escape. It never shows in a
// task bar, and it takes the size its content asks for.
class PopoverWindow : public QWidget
{
    Q_OBJECT

public:
    explicit PopoverWindow(QWidget *parent = nullptr);

    // Hosts `content` (taking it over), replacing what was hosted.
    void setContent(QWidget *content);
    [[nodiscard]] QWidget *content() const { return m_content; }

    // Opens under the icon (`iconGeometry`), else at `cursor`, kept on the screen; raises
    // it and gives it the keyboard. Showing it again while shown only moves it. While it is
    // shown it stays anchored there when its content changes size.
    void showAnchored(std::optional<QRect> iconGeometry, QPoint cursor);

    [[nodiscard]] bool isShown() const { return isVisible(); }

Q_SIGNALS:
    void closed();
    // A press outside the window closed it; `globalPosition` is where it fell. The press
    // reaches nothing else, not even the tray icon it may have fallen on.
    void closedByPressOutside(QPoint globalPosition, Qt::MouseButton button);

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void placeAnchored();

    QWidget *m_content = nullptr;
    std::optional<QRect> m_iconGeometry;
    QPoint m_cursor;
};

} // namespace kestrik::views
