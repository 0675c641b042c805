#pragma once

#include "features/capture/attachments/screenrecording/CaptureContent.h"

#include <QImage>
#include <QPoint>
#include <QRect>
#include <QWidget>

#include <optional>

class QLabel;
class QPushButton;

namespace kestrik::views {

// Lets the user pick what to record, over a still picture of the whole desktop: drag a
// rectangle for a region, click a window for that window, or "Entire Screen" for the screen
// the bar stands on; Escape or "Cancel" gives up. Emits exactly one of chosen() and
// cancelled(), then closes. X11: a window is found among the display's top-level windows.
class RecordingContentChooser : public QWidget
{
    Q_OBJECT

public:
    explicit RecordingContentChooser(QWidget *parent = nullptr);

    // Covers every screen and takes the pointer and the keyboard.
    void present();

    // The region of a drag from `from` to `to` (device-independent pixels of the virtual
    // desktop), kept within `desktop`; none for a drag too small to mean a region.
    static std::optional<QRect> dragRegion(QPoint from, QPoint to, const QRect &desktop);
    static constexpr int smallestRegionSide = 16;

    [[nodiscard]] QPushButton *entireScreenButton() const { return m_entireScreen; }
    [[nodiscard]] QPushButton *cancelButton() const { return m_cancel; }

Q_SIGNALS:
    void chosen(const kestrik::CaptureContent &content);
    void cancelled();

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    void answer(const std::optional<CaptureContent> &content);
    void chooseScreenAt(QPoint globalPoint);
    void chooseWindowAt(QPoint globalPoint);
    [[nodiscard]] QRect selection() const;

    QImage m_desktop;
    QWidget *m_bar;
    QLabel *m_hint;
    QPushButton *m_entireScreen;
    QPushButton *m_cancel;
    std::optional<QPoint> m_pressedAt;
    QPoint m_pointer;
    bool m_answered = false;
};

} // namespace kestrik::views
