#pragma once

#include <QColor>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <optional>

class QLabel;
class QToolButton;
class QPushButton;

namespace kestrik {
class ScreenRecordingCoordinator;
}

namespace kestrik::views {

// The floating bar of a running recording: running or paused, the recorded time, the size
// estimate, the microphone's state and, hanging below, the warning that needs attention;
// its controls show or hide the facecam, pause or resume, and stop. It keeps nothing of its
// own: it redraws from the coordinator whenever that changes, and each control calls one of
// the coordinator's operations. A frameless window on top of others and on every desktop,
// moved by dragging its background.
class ScreenRecordingControlsView : public QWidget
{
    Q_OBJECT

public:
    enum class BadgeTone { warning, connected, waiting };
    struct MicBadge
    {
        QString label;
        BadgeTone tone;
        QString help;
        bool muted;  // drawn with the slashed microphone
        bool operator==(const MicBadge &) const = default;
    };

    // The bar's least size; it grows to show each of its texts whole (a larger desktop font,
    // a recording past the hour).
    static constexpr int barWidth = 360;
    static constexpr int barHeight = 52;

    explicit ScreenRecordingControlsView(ScreenRecordingCoordinator &coordinator, QWidget *parent = nullptr);

    // Places the bar centred 24 pixels below the top of the available area of the screen
    // that holds the pointer, and shows it without taking the keyboard.
    void present();

    // The microphone badge for the coordinator's microphone state.
    static MicBadge micBadge(const std::optional<QString> &micInputWarning, bool micIsReceiving,
                             bool micSamplesReceivedFromSystem);
    // The warning line: the size warning first, else the microphone's.
    static std::optional<QString> warningLine(const std::optional<QString> &sizeWarning,
                                              const std::optional<QString> &micInputWarning);
    // "~12.4 MB", or nothing before any byte is estimated.
    static std::optional<QString> sizeLine(std::int64_t estimatedFileBytes);

    [[nodiscard]] QLabel *timeLabel() const { return m_time; }
    [[nodiscard]] QLabel *sizeLabel() const { return m_size; }
    [[nodiscard]] QLabel *micBadgeLabel() const { return m_mic; }
    [[nodiscard]] QLabel *warningLabel() const { return m_warning; }
    [[nodiscard]] QToolButton *facecamButton() const { return m_facecam; }
    [[nodiscard]] QToolButton *pauseButton() const { return m_pause; }
    [[nodiscard]] QPushButton *stopButton() const { return m_stop; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;

private:
    class StatusMark;

    void refresh();

    ScreenRecordingCoordinator &m_coordinator;
    QWidget *m_bar;
    StatusMark *m_status;
    QLabel *m_time;
    QLabel *m_size;
    QLabel *m_mic;
    QToolButton *m_facecam;
    QToolButton *m_pause;
    QPushButton *m_stop;
    QLabel *m_warning;
    QPoint m_dragOffset;
};

} // namespace kestrik::views
