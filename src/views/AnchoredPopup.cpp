/*
 * Wraps a view in a popup frame and places it by its control. The constructor hands the view to a
 * layout that fixes the frame to the view's size; popUp() then measures, places and shows it.
 * Hiding emits closed().
 */
#include "views/AnchoredPopup.h"

#include <QGuiApplication>
#include <QScreen>
#include <QVBoxLayout>

#include <algorithm>

namespace kestrik::views {

namespace {
// Between the control's edge and the popup.
constexpr int gap = 4;
} // namespace

AnchoredPopup::AnchoredPopup(QWidget *content, QWidget *anchor)
    : QFrame(anchor != nullptr ? anchor->window() : nullptr, Qt::Popup)
    , m_content(content)
    , m_anchor(anchor)
{
    setAttribute(Qt::WA_DeleteOnClose);
    setFrameShape(QFrame::StyledPanel);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(1, 1, 1, 1);
    layout->setSizeConstraint(QLayout::SetFixedSize);
    layout->addWidget(content);
}

void AnchoredPopup::popUp()
{
    // The position below depends on width() and height(), so the size must be settled first.
    adjustSize();
    if (m_anchor) {
        const QRect control(m_anchor->mapToGlobal(QPoint(0, 0)), m_anchor->size());
        QScreen *screen = m_anchor->screen();
        const QRect available =
            screen != nullptr ? screen->availableGeometry() : QRect(control.topLeft(), size()).united(control);
        int x = control.center().x() - width() / 2;
        int y = control.bottom() + 1 + gap;
        // With the control at 700 to 729, a height of 200 and a screen ending at 767, y is 734 and
        // 934 passes 768, so the popup moves up to 496.
        if (y + height() > available.bottom() + 1 && control.top() - gap - height() >= available.top()) {
            y = control.top() - gap - height();
        }
        // The inner max keeps the upper bound from falling below the lower, which std::clamp
        // forbids; an oversized popup starts at the left edge.
        x = std::clamp(x, available.left(), std::max(available.left(), available.right() + 1 - width()));
        y = std::clamp(y, available.top(), std::max(available.top(), available.bottom() + 1 - height()));
        move(x, y);
    }
    show();
    raise();
    activateWindow();
    m_content->setFocus(Qt::PopupFocusReason);
}

void AnchoredPopup::hideEvent(QHideEvent *event)
{
    QFrame::hideEvent(event);
    Q_EMIT closed();
}

} // namespace kestrik::views
