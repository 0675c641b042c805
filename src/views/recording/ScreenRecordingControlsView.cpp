/*
 * Shows a floating bar with the state of a running recording and passes its buttons on to the
 * coordinator. The bar keeps no recording state of its own: a click calls the coordinator, whose
 * stateChanged signal leads to refresh(), and that reads everything anew and sets texts, icons,
 * size and window shape. Small static functions choose the microphone badge, the warning and the
 * size text from plain values. The coordinator is used for as long as the bar lives and must
 * outlive it.
 */
#include "views/recording/ScreenRecordingControlsView.h"

#include "features/capture/attachments/AttachmentSizeLimits.h"
#include "features/capture/attachments/screenrecording/ScreenRecordingCoordinator.h"
#include "platform/WindowDesktops.h"
#include "platform/X11Windows.h"
#include "views/style/PopoverColors.h"
#include "views/style/SymbolIcon.h"
#include "views/style/TextStyle.h"

#include <QCursor>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScreen>
#include <QToolButton>
#include <QVBoxLayout>

namespace kestrik::views {

namespace {

// Side of a glyph in device-independent pixels. The shapes in glyphIcon() use fixed coordinates on
// a 16 by 16 grid, so a change here needs new coordinates there.
constexpr int glyph = 16;

enum class Glyph { pause, play, stop };

// The bar's control glyphs, drawn as plain shapes.
QIcon glyphIcon(Glyph kind, const QColor &color)
{
    // The pixmap is allocated in device pixels but painted in logical ones: at ratio 2 it holds
    // 32×32 pixels, while the shapes below still use 0 to 16. Without the ratio set on it, they
    // would fill just a quarter.
    const qreal ratio = qApp->devicePixelRatio();
    QPixmap pixmap(QSize(glyph, glyph) * ratio);
    pixmap.setDevicePixelRatio(ratio);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(color);
    switch (kind) {
    case Glyph::pause:
        painter.drawRoundedRect(QRectF(3, 2, 3.5, 12), 1, 1);
        painter.drawRoundedRect(QRectF(9.5, 2, 3.5, 12), 1, 1);
        break;
    case Glyph::play:
        painter.drawPolygon(QPolygonF({QPointF(4, 2), QPointF(14, 8), QPointF(4, 14)}));
        break;
    case Glyph::stop:
        painter.drawRoundedRect(QRectF(3, 3, 10, 10), 2, 2);
        break;
    }
    return QIcon(pixmap);
}

// Waiting breaks out of the switch to the neutral colour at the end, which also serves a value
// outside the enum.
QColor toneColor(ScreenRecordingControlsView::BadgeTone tone, const QPalette &palette)
{
    switch (tone) {
    case ScreenRecordingControlsView::BadgeTone::warning:
        return PopoverColors::orange();
    case ScreenRecordingControlsView::BadgeTone::connected:
        return PopoverColors::green();
    case ScreenRecordingControlsView::BadgeTone::waiting:
        break;
    }
    return PopoverColors::secondary(palette);
}

} // namespace

// Red "recording" ring, or the orange pause mark while paused.
class ScreenRecordingControlsView::StatusMark final : public QWidget
{
public:
    explicit StatusMark(QWidget *parent)
        : QWidget(parent)
    {
        setFixedSize(20, 20);
    }
    void setPaused(bool paused)
    {
        // refresh() calls this on each state change, so a repaint is asked for only when the mark
        // really differs.
        if (paused != m_paused) {
            m_paused = paused;
            update();
        }
    }
    [[nodiscard]] bool paused() const { return m_paused; }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // The inset leaves room for the pen. The 20-pixel square becomes a ring from 1.5 to 18.5,
        // and a stroke 2 wide reaches from 0.5 to 19.5, so its edge is not cut off.
        const QRectF ring = QRectF(rect()).adjusted(1.5, 1.5, -1.5, -1.5);
        if (m_paused) {
            painter.setPen(Qt::NoPen);
            painter.setBrush(PopoverColors::orange());
            painter.drawEllipse(ring);
            painter.setBrush(Qt::white);
            // The two bars span 6.5 to 9 and 11 to 13.5, which puts them evenly around the centre
            // at 10.
            painter.drawRect(QRectF(6.5, 6, 2.5, 8));
            painter.drawRect(QRectF(11, 6, 2.5, 8));
            return;
        }
        painter.setPen(QPen(PopoverColors::red(), 2));
        painter.setBrush(Qt::NoBrush);
        painter.drawEllipse(ring);
        painter.setPen(Qt::NoPen);
        painter.setBrush(PopoverColors::red());
        painter.drawEllipse(ring.center(), 4.5, 4.5);
    }

private:
    bool m_paused = false;
};

ScreenRecordingControlsView::ScreenRecordingControlsView(ScreenRecordingCoordinator &coordinator, QWidget *parent)
    : QWidget(parent, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::WindowDoesNotAcceptFocus)
    , m_coordinator(coordinator)
{
    setObjectName(QStringLiteral("recordingBar"));
    setWindowTitle(QStringLiteral("Recording"));
    // Together with WindowDoesNotAcceptFocus this leaves the keyboard focus with the window the
    // user is working in, also at the moment the bar appears.
    setAttribute(Qt::WA_ShowWithoutActivating);
    setAttribute(Qt::WA_DeleteOnClose);

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    m_bar = new QWidget(this);
    auto *row = new QHBoxLayout(m_bar);
    row->setContentsMargins(14, 10, 14, 10);
    row->setSpacing(12);

    m_status = new StatusMark(m_bar);
    row->addWidget(m_status);
    auto *times = new QVBoxLayout;
    times->setSpacing(2);
    m_time = new QLabel(m_bar);
    m_time->setObjectName(QStringLiteral("recordedTime"));
    QFont mono = textFont(TextStyle::body, QFont::DemiBold);
    // Digits of equal width keep the running time from shifting sideways as it counts. The style
    // hint picks another fixed-width font if the family is not found.
    mono.setFamily(QStringLiteral("monospace"));
    mono.setStyleHint(QFont::Monospace);
    m_time->setFont(mono);
    times->addWidget(m_time);
    m_size = new QLabel(m_bar);
    m_size->setObjectName(QStringLiteral("estimatedSize"));
    m_size->setFont(textFont(TextStyle::caption2));
    m_size->setForegroundRole(QPalette::PlaceholderText);
    times->addWidget(m_size);
    row->addLayout(times);
    m_mic = new QLabel(m_bar);
    m_mic->setObjectName(QStringLiteral("micBadge"));
    QFont badge = font();
    badge.setPixelSize(10);
    badge.setWeight(QFont::DemiBold);
    m_mic->setFont(badge);
    // As tall as its text, however tall the bar grows, so that it stays a capsule.
    row->addWidget(m_mic, 0, Qt::AlignVCenter);
    // The stretch takes the spare width, so the status stays at the left and the buttons at the
    // right when the bar is wider than its contents.
    row->addStretch(1);

    m_facecam = new QToolButton(m_bar);
    m_facecam->setObjectName(QStringLiteral("facecamButton"));
    m_facecam->setAutoRaise(true);
    m_facecam->setIconSize(QSize(glyph, glyph));
    // Nothing in the bar changes on the click itself; the button looks different once the
    // coordinator reports its new state. Pause works the same way.
    connect(m_facecam, &QToolButton::clicked, this, [this] { m_coordinator.toggleFacecam(); });
    row->addWidget(m_facecam);
    m_pause = new QToolButton(m_bar);
    m_pause->setObjectName(QStringLiteral("pauseButton"));
    m_pause->setAutoRaise(true);
    m_pause->setIconSize(QSize(glyph, glyph));
    connect(m_pause, &QToolButton::clicked, this, [this] { m_coordinator.pauseOrResume(); });
    row->addWidget(m_pause);
    m_stop = new QPushButton(glyphIcon(Glyph::stop, Qt::white), QStringLiteral("Stop"), m_bar);
    m_stop->setObjectName(QStringLiteral("stopButton"));
    m_stop->setAutoDefault(false);
    m_stop->setFocusPolicy(Qt::NoFocus);
    m_stop->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: white; border: none; border-radius: 5px;"
                                         " padding: 3px 10px; font-weight: 600; }")
                              .arg(PopoverColors::red().name()));
    connect(m_stop, &QPushButton::clicked, this, [this] { m_coordinator.stopRecording(); });
    row->addWidget(m_stop);
    column->addWidget(m_bar);

    m_warning = new QLabel(this);
    m_warning->setObjectName(QStringLiteral("recordingWarning"));
    m_warning->setWordWrap(true);
    m_warning->setAlignment(Qt::AlignCenter);
    // Shown literally, so a message containing markup characters is not interpreted.
    m_warning->setTextFormat(Qt::PlainText);
    m_warning->setFont(textFont(TextStyle::caption2));
    m_warning->setStyleSheet(QStringLiteral("QLabel { color: %1; background: palette(window); border-radius: 6px;"
                                            " padding: 6px; }")
                                 .arg(PopoverColors::orange().name()));
    column->addWidget(m_warning);
    column->addStretch(1);

    // Connected after the widgets are built, because refresh() touches nearly all of them. The
    // call below fills the bar before it is first shown and gives it the width that present()
    // centres by.
    connect(&m_coordinator, &ScreenRecordingCoordinator::stateChanged, this, &ScreenRecordingControlsView::refresh);
    refresh();
}

void ScreenRecordingControlsView::present()
{
    // The bar opens on the screen under the pointer, or on the primary one if the pointer lies on
    // none.
    QScreen *screen = QGuiApplication::screenAt(QCursor::pos());
    if (screen == nullptr) {
        screen = QGuiApplication::primaryScreen();
    }
    if (screen) {
        const QRect available = screen->availableGeometry();
        // Centred, 24 pixels below the top of the area that panels leave free. With 1920 available
        // from x = 0 and a bar 400 wide, x is 959 - 200 = 759.
        move(available.center().x() - width() / 2, available.top() + 24);
    }
    // Creates the native window now, since windowHandle() would be null for a widget not shown
    // yet. The desktop setting is therefore in place before the bar appears.
    winId();
    platform::WindowDesktops::showOnAllDesktops(windowHandle());
    show();
}

ScreenRecordingControlsView::MicBadge ScreenRecordingControlsView::micBadge(const std::optional<QString> &micInputWarning,
                                                                           bool micIsReceiving,
                                                                           bool micSamplesReceivedFromSystem)
{
    // The order decides: a warning wins even when audio is being received, and receiving wins over
    // waiting. With no warning and micIsReceiving false, the label is "Mic on" either way, and
    // micSamplesReceivedFromSystem changes just the tooltip.
    if (micInputWarning) {
        return {QStringLiteral("No mic"), BadgeTone::warning, *micInputWarning, true};
    }
    if (micIsReceiving) {
        return {QStringLiteral("Mic connected"), BadgeTone::connected,
                QStringLiteral("Microphone audio is being saved to the recording."), false};
    }
    return {QStringLiteral("Mic on"), BadgeTone::waiting,
            micSamplesReceivedFromSystem ? QStringLiteral("Microphone signal detected. Waiting for audio to be written.")
                                         : QStringLiteral("Waiting for microphone signal from system."),
            false};
}

std::optional<QString> ScreenRecordingControlsView::warningLine(const std::optional<QString> &sizeWarning,
                                                                const std::optional<QString> &micInputWarning)
{
    // There is room for one line, and the size warning comes first. A microphone warning hidden by
    // it can still be read in the badge's tooltip.
    return sizeWarning ? sizeWarning : micInputWarning;
}

std::optional<QString> ScreenRecordingControlsView::sizeLine(std::int64_t estimatedFileBytes)
{
    // Zero or a negative estimate means no line at all; from one byte upwards the size is shown
    // with "~" to mark it as an estimate.
    if (estimatedFileBytes < 1) {
        return std::nullopt;
    }
    return QStringLiteral("~") + AttachmentSizeLimits::formattedSize(estimatedFileBytes);
}

void ScreenRecordingControlsView::refresh()
{
    const bool paused = m_coordinator.isPaused();
    m_status->setPaused(paused);
    m_status->setToolTip(paused ? QStringLiteral("Paused") : QStringLiteral("Recording"));
    m_time->setText(AttachmentSizeLimits::formattedDuration(m_coordinator.elapsedSeconds()));
    const auto size = sizeLine(m_coordinator.estimatedFileBytes());
    // Hidden as well as emptied, so that an absent size takes no height in the time column.
    m_size->setVisible(size.has_value());
    m_size->setText(size.value_or(QString()));

    const RecordingConfiguration &configuration = m_coordinator.configuration();
    // The badge is still worked out and set while hidden, so it needs no separate update when it
    // is shown.
    m_mic->setVisible(configuration.captureMicrophone);
    const MicBadge badge = micBadge(m_coordinator.micInputWarning(), m_coordinator.micIsReceiving(),
                                    m_coordinator.micSamplesReceivedFromSystem());
    const QColor tone = toneColor(badge.tone, palette());
    // The background is the text's colour at low opacity: 0.15 of an opaque tone is written to the
    // style sheet as alpha 38 of 255.
    QColor wash = tone;
    wash.setAlphaF(0.15);
    m_mic->setText(badge.label);
    m_mic->setToolTip(badge.help);
    m_mic->setStyleSheet(QStringLiteral("QLabel { color: %1; background: rgba(%2, %3, %4, %5); border-radius: 8px;"
                                        " padding: 4px 8px; }")
                             .arg(tone.name())
                             .arg(wash.red())
                             .arg(wash.green())
                             .arg(wash.blue())
                             .arg(wash.alpha()));

    const bool facecamVisible = configuration.facecamStyle.isVisible;
    // Two separate settings: whether the recording includes a facecam decides if the button works,
    // and whether it is visible decides the icon's colour and the tooltip.
    m_facecam->setEnabled(configuration.includeFacecam);
    m_facecam->setIcon(SymbolIcon::icon(QStringLiteral("person.crop.circle"), glyph,
                                        facecamVisible ? PopoverColors::accent(palette())
                                                       : PopoverColors::secondary(palette())));
    m_facecam->setToolTip(facecamVisible ? QStringLiteral("Hide facecam") : QStringLiteral("Show facecam"));
    m_facecam->setAccessibleName(m_facecam->toolTip());
    // The icon shows what a click will do, not the present state: play while paused, pause while
    // recording. The tooltip and the accessible name follow the same rule.
    m_pause->setIcon(glyphIcon(paused ? Glyph::play : Glyph::pause, palette().color(QPalette::WindowText)));
    m_pause->setToolTip(paused ? QStringLiteral("Resume") : QStringLiteral("Pause"));
    m_pause->setAccessibleName(m_pause->toolTip());

    const auto warning = warningLine(m_coordinator.sizeWarning(), m_coordinator.micInputWarning());
    m_warning->setVisible(warning.has_value());
    m_warning->setText(warning.value_or(QString()));
    // The bar's own size unless its texts need more; the warning wraps within its width.
    // Activating the bar's layout first brings the time column's hint up to date with the
    // texts just set (a nested layout keeps its old hint until then).
    m_bar->layout()->activate();
    // barWidth and barHeight are lower limits. If the texts ask for 30 pixels more than barWidth,
    // the bar and the window both become 30 wider, and adjustSize() then fits the height to the
    // bar and the warning.
    const QSize barSize = m_bar->sizeHint().expandedTo(QSize(barWidth, barHeight));
    m_bar->setFixedSize(barSize);
    setFixedWidth(barSize.width());
    adjustSize();
    // Without a compositing manager the corners would show black: the window is cut to the
    // bar and its warning.
    if (!platform::X11Windows::hasCompositingManager()) {
        // Worked out again on each refresh, because both the bar's size and the presence of the
        // warning change the outline.
        QRegion shape(QRect(QPoint(0, 0), barSize));
        if (m_warning->isVisible()) {
            shape += m_warning->geometry();
        }
        setMask(shape);
    } else {
        setAttribute(Qt::WA_TranslucentBackground);
    }
}

void ScreenRecordingControlsView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    // The half-pixel offset puts the one-pixel outline on pixel centres, which keeps it sharp
    // under antialiasing. Only the bar is painted here; the warning draws its own background
    // through its style sheet.
    shape.addRoundedRect(QRectF(0.5, 0.5, m_bar->width() - 1, m_bar->height() - 1), 12, 12);
    QColor fill = palette().color(QPalette::Window);
    fill.setAlphaF(0.96);
    painter.fillPath(shape, fill);
    painter.setPen(QPen(PopoverColors::track(palette()), 1));
    painter.drawPath(shape);
}

void ScreenRecordingControlsView::mousePressEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton) {
        // Remembers where inside the window it was taken hold of. Pressed at (500, 40) with the
        // window at (480, 30), the offset is (20, 10); a pointer at (600, 90) then moves the
        // window to (580, 80).
        m_dragOffset = event->globalPosition().toPoint() - frameGeometry().topLeft();
    }
}

void ScreenRecordingControlsView::mouseMoveEvent(QMouseEvent *event)
{
    // A move event names no single button, so the set of buttons held is tested. Global positions
    // are used because local ones would shift along with the window being moved.
    if (event->buttons() & Qt::LeftButton) {
        move(event->globalPosition().toPoint() - m_dragOffset);
    }
}

} // namespace kestrik::views
