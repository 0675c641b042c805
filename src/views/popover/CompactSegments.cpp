/*
 * Draws a row of exclusive segments and reports clicks without changing the selection itself. The
 * constructor turns each Segment into a checkable button and remembers its position; a click on a
 * button outside the selection goes out as segmentClicked(), and the owner answers through
 * setSelectedIndex(), which checks one button and unchecks the rest. The checked state then
 * decides each button's fill, ink and font weight. Buttons never toggle themselves, so an owner
 * that ignores the signal sees no change.
 */
#include "views/popover/CompactSegments.h"

#include "views/style/FocusRing.h"
#include "views/style/PopoverColors.h"
#include "views/style/SymbolIcon.h"
#include "views/style/TextStyle.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>

namespace kestrik::views {

namespace {

// One segment, as text or as a glyph: a non-empty symbol decides for the glyph and leaves the text
// undrawn.
class SegmentButton : public QAbstractButton
{
public:
    SegmentButton(CompactSegments::Segment segment, QWidget *parent)
        : QAbstractButton(parent)
        , m_segment(std::move(segment))
    {
        // Checked carries the "selected" state to assistive technology.
        setCheckable(true);
        setCursor(Qt::PointingHandCursor);
        setFocusPolicy(Qt::TabFocus);
        setToolTip(m_segment.help);
        // An icon segment with just a help text is announced by it: "Single task" in
        // ComposeModePicker has neither a text nor a name of its own.
        setAccessibleName(!m_segment.accessibleName.isEmpty() ? m_segment.accessibleName
                          : !m_segment.text.isEmpty()        ? m_segment.text
                                                             : m_segment.help);
        if (m_segment.symbol.isEmpty()) {
            setText(m_segment.text);
            setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        } else {
            setFixedSize(30, 22);
        }
    }

    QSize sizeHint() const override
    {
        if (!m_segment.symbol.isEmpty()) {
            return {30, 22};
        }
        // Measured in the selected segment's heavier weight, so the hint stays the same when the
        // selection moves. A 40 px wide text 14 px high asks for 60 × 24.
        const QFontMetrics metrics(textFont(TextStyle::caption, QFont::DemiBold));
        return {metrics.horizontalAdvance(m_segment.text) + 20, metrics.height() + 10};
    }
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const bool selected = isChecked();
        if (selected) {
            QPainterPath shape;
            shape.addRoundedRect(QRectF(rect()), 4, 4);
            painter.fillPath(shape, PopoverColors::accent(palette()));
        } else if (underMouse()) {
            QPainterPath shape;
            shape.addRoundedRect(QRectF(rect()), 4, 4);
            painter.fillPath(shape, PopoverColors::track(palette()));
        }
        const QColor ink = selected ? QColor(Qt::white) : PopoverColors::secondary(palette());
        if (m_segment.symbol.isEmpty()) {
            painter.setFont(textFont(TextStyle::caption, selected ? QFont::DemiBold : QFont::Medium));
            painter.setPen(ink);
            painter.drawText(rect(), Qt::AlignCenter, text());
        } else {
            const int side = QFontMetrics(textFont(TextStyle::caption)).height();
            const QPixmap glyph = SymbolIcon::pixmap(m_segment.symbol, side, ink, devicePixelRatioF(), 2.25);
            painter.drawPixmap(QPoint((width() - side) / 2, (height() - side) / 2), glyph);
        }
        if (hasFocus()) {
            drawFocusRing(painter, *this);
        }
    }

    void enterEvent(QEnterEvent *event) override
    {
        // The hover fill depends on underMouse(), so entering and leaving each ask for a repaint.
        update();
        QAbstractButton::enterEvent(event);
    }
    void leaveEvent(QEvent *event) override
    {
        update();
        QAbstractButton::leaveEvent(event);
    }
    // The whole rounded rectangle takes clicks.
    bool hitButton(const QPoint &pos) const override { return rect().contains(pos); }
    // The owner sets the state from its model; a click alone never toggles it.
    void nextCheckState() override {}

private:
    CompactSegments::Segment m_segment;
};

} // namespace

CompactSegments::CompactSegments(std::vector<Segment> segments, QWidget *parent)
    : QWidget(parent)
{
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(2, 2, 2, 2);
    row->setSpacing(1);
    bool stretches = false;
    for (Segment &segment : segments) {
        // Read before the segment is moved into its button on the next line; afterwards its symbol
        // may be gone.
        stretches = stretches || segment.symbol.isEmpty();
        auto *button = new SegmentButton(std::move(segment), this);
        const int index = static_cast<int>(m_buttons.size());
        connect(button, &QAbstractButton::clicked, this, [this, index] {
            if (index != m_selected) {
                Q_EMIT segmentClicked(index);
            }
        });
        row->addWidget(button);
        m_buttons.push_back(button);
    }
    // A single text segment is enough to let the whole row widen; with icons alone it keeps its
    // hint's width.
    setSizePolicy(stretches ? QSizePolicy::Expanding : QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void CompactSegments::setSelectedIndex(int index)
{
    // An index outside the range, such as the initial -1, leaves every button unchecked.
    // setChecked() emits toggled() but not clicked(), so no segmentClicked() comes back to the
    // owner.
    m_selected = index;
    for (int i = 0; i < count(); ++i) {
        m_buttons[static_cast<std::size_t>(i)]->setChecked(i == index);
    }
}

QAbstractButton *CompactSegments::segmentButton(int index) const
{
    return index >= 0 && index < count() ? m_buttons[static_cast<std::size_t>(index)] : nullptr;
}

void CompactSegments::paintEvent(QPaintEvent *)
{
    // The track lies under the buttons because a parent paints before its children.
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath track;
    track.addRoundedRect(QRectF(rect()), 6, 6);
    painter.fillPath(track, PopoverColors::track(palette()));
}

} // namespace kestrik::views
