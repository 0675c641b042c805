/*
 * Keeps one chosen tab among a row of checkable buttons and announces a change of choice. A click
 * on a button, an arrow key caught by the event filter and a caller's request all end in
 * setCurrentIndex, which checks the button, records the index and then emits. A tab's index is
 * both its place in m_buttons and its id in the button group, so the two have to grow together.
 */
#include "views/settings/SettingsTabStrip.h"

#include "views/style/PopoverColors.h"
#include "views/style/TextStyle.h"

#include <QButtonGroup>
#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace kestrik::views {

namespace {
constexpr int symbolSize = 22;
}

SettingsTabStrip::SettingsTabStrip(QWidget *parent)
    : QWidget(parent)
    , m_group(new QButtonGroup(this))
{
    setObjectName(QStringLiteral("settingsTabs"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 6, 0, 0);
    column->setSpacing(6);
    m_row = new QHBoxLayout;
    m_row->setSpacing(2);
    m_row->addStretch(1);
    m_row->addStretch(1);
    column->addLayout(m_row);
    auto *base = new QFrame(this);
    base->setFrameShape(QFrame::HLine);
    base->setFrameShadow(QFrame::Sunken);
    column->addWidget(base);

    // The chosen tab on a faint accent wash with its title in the accent; the others plain
    // until the pointer is over them.
    const QColor accent = PopoverColors::accent(palette());
    setStyleSheet(QStringLiteral("QToolButton#settingsTab { border: none; border-radius: 6px; padding: 4px 6px; }"
                                 "QToolButton#settingsTab:hover { background: rgba(128, 128, 128, 30); }"
                                 "QToolButton#settingsTab:checked { background: rgba(%1, %2, %3, 38); color: %4; }"
                                 "QToolButton#settingsTab:focus { border: 1px solid %4; }")
                      .arg(accent.red())
                      .arg(accent.green())
                      .arg(accent.blue())
                      .arg(accent.name()));
    // The group unchecks the old tab when another is checked, so setCurrentIndex only has to check
    // the new one.
    m_group->setExclusive(true);
    // A user's click emits idClicked but setChecked does not, so the slot's own setChecked does
    // not call it again.
    connect(m_group, &QButtonGroup::idClicked, this, &SettingsTabStrip::setCurrentIndex);
}

int SettingsTabStrip::addTab(const QIcon &icon, const QString &title)
{
    auto *button = new QToolButton(this);
    button->setObjectName(QStringLiteral("settingsTab"));
    button->setCheckable(true);
    button->setAutoRaise(true);
    button->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    button->setIcon(icon);
    button->setIconSize(QSize(symbolSize, symbolSize));
    button->setText(title);
    button->setFont(textFont(TextStyle::callout));
    // Never narrower than its title: the window widens for the titles instead.
    button->setMinimumWidth(std::max(72, button->sizeHint().width()));
    button->setFocusPolicy(Qt::StrongFocus);
    button->installEventFilter(this);
    // Taken before the button is stored, so the first tab gets 0. Without an explicit id the group
    // would hand out negative ones, which setCurrentIndex ignores.
    const int index = count();
    m_group->addButton(button, index);
    // Between the two stretches that centre the row.
    m_row->insertWidget(m_row->count() - 1, button);
    m_buttons.push_back(button);
    // After the push_back, since setCurrentIndex refuses an index that is not below count().
    if (m_current < 0) {
        setCurrentIndex(index);
    }
    return index;
}

QString SettingsTabStrip::tabText(int index) const
{
    return button(index)->text();
}

QIcon SettingsTabStrip::tabIcon(int index) const
{
    return button(index)->icon();
}

void SettingsTabStrip::setCurrentIndex(int index)
{
    if (index < 0 || index >= count()) {
        return;
    }
    button(index)->setChecked(true);
    if (index != m_current) {
        // Recorded before the signal, because a listener may read currentIndex(), as
        // SettingsView::fitShownTab does.
        m_current = index;
        Q_EMIT currentChanged(index);
    }
}

bool SettingsTabStrip::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::KeyPress) {
        const auto *key = static_cast<QKeyEvent *>(event);
        const int step = key->key() == Qt::Key_Left ? -1 : key->key() == Qt::Key_Right ? 1 : 0;
        const auto at = std::find(m_buttons.begin(), m_buttons.end(), watched);
        if (step != 0 && key->modifiers() == Qt::NoModifier && at != m_buttons.end()) {
            // Counted from the tab that has the keyboard. With five tabs, Right on tab 4 gives 5,
            // which is out of range: nothing moves, but the key is still used up.
            const int next = static_cast<int>(at - m_buttons.begin()) + step;
            if (next >= 0 && next < count()) {
                setCurrentIndex(next);
                // Otherwise the next arrow would start from the old tab.
                button(next)->setFocus(Qt::TabFocusReason);
            }
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

} // namespace kestrik::views
