/*
 * Swaps a button's title for a spinner while it is busy, without shrinking the room the button
 * asks for. The title is kept in m_title, apart from the button's own text; setTitle and setBusy
 * pass a change on to refresh(), which sets the text and the spinner from m_title and m_busy.
 */
#include "views/style/BusyButton.h"

#include "views/popover/Spinner.h"
#include "views/style/PopoverColors.h"

#include <QHBoxLayout>
#include <QStyle>
#include <QStyleOptionButton>

namespace kestrik::views {

BusyButton::BusyButton(const QString &title, QWidget *parent)
    : QPushButton(parent)
    , m_title(title)
{
    setCursor(Qt::PointingHandCursor);
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_spinner = new Spinner(14, this);
    m_spinner->setColor(palette().color(QPalette::ButtonText));
    layout->addWidget(m_spinner, 0, Qt::AlignCenter);
    refresh();
}

void BusyButton::setTitle(const QString &title)
{
    if (title != m_title) {
        m_title = title;
        refresh();
    }
}

void BusyButton::setBusy(bool busy)
{
    if (busy != m_busy) {
        m_busy = busy;
        refresh();
    }
}

void BusyButton::setProminent()
{
    QPalette prominent = palette();
    const QColor accent = PopoverColors::accent(prominent);
    prominent.setColor(QPalette::Button, accent);
    prominent.setColor(QPalette::ButtonText, Qt::white);
    QColor dimmed = accent;
    dimmed.setAlphaF(0.45f);
    // After the two calls above, which write every colour group, the disabled one included.
    prominent.setColor(QPalette::Disabled, QPalette::Button, dimmed);
    prominent.setColor(QPalette::Disabled, QPalette::ButtonText, QColor(255, 255, 255, 200));
    setPalette(prominent);
    m_spinner->setColor(Qt::white);
}

QSize BusyButton::sizeHint() const
{
    // The title's width also while the spinner stands in for it, so nothing moves.
    QStyleOptionButton option;
    initStyleOption(&option);
    // The button's own text is empty while busy, so the title is put back before the style
    // measures it.
    option.text = m_title;
    const QSize titled = style()->sizeFromContents(QStyle::CT_PushButton, &option,
                                                   fontMetrics().size(Qt::TextShowMnemonic, m_title), this);
    return QPushButton::sizeHint().expandedTo(titled);
}

void BusyButton::refresh()
{
    setText(m_busy ? QString() : m_title);
    // Keeps the button named for a screen reader while its text is empty.
    setAccessibleName(m_title);
    m_spinner->setVisible(m_busy);
    updateGeometry();
}

} // namespace kestrik::views
