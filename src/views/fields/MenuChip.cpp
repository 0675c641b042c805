/*
 * Keeps a menu of checkable choices matched to what a subclass reads from the draft. A triggered
 * item calls the subclass's choose() or clearChoice(), then refresh(), which is expected to come
 * back through showChoices() with the new state.
 */
#include "views/fields/MenuChip.h"

#include "views/MenuText.h"

#include <QMenu>

namespace kestrik::views {

MenuChip::MenuChip(const QString &clearText, QWidget *parent)
    : FieldChip(parent)
    , m_menu(new QMenu(this))
{
    // Made before any choice exists, because showChoices() inserts the choices in front of the
    // separator.
    m_separator = m_menu->addSeparator();
    m_clear = m_menu->addAction(clearText);
    connect(m_clear, &QAction::triggered, this, [this] {
        clearChoice();
        refresh();
    });
    setMenu(m_menu);
    setPopupMode(QToolButton::InstantPopup);
}

QList<QAction *> MenuChip::visibleActions() const
{
    QList<QAction *> shown;
    for (QAction *action : m_menu->actions()) {
        if (action->isVisible()) {
            shown.append(action);
        }
    }
    return shown;
}

void MenuChip::showChoices(const std::vector<Choice> &choices, bool offersClear)
{
    // Checks are left out of the comparison: moving the check from the second choice to the third
    // keeps all the actions. Unequal sizes end it before m_choices is indexed.
    bool same = choices.size() == m_choices.size();
    for (std::size_t i = 0; same && i < choices.size(); ++i) {
        same = m_choices[i]->data() == choices[i].key && m_choices[i]->text() == literalMenuText(choices[i].text);
    }
    if (!same) {
        // This can run inside the triggered signal of one of these actions, so they leave the menu
        // now and are deleted later.
        for (QAction *action : m_choices) {
            m_menu->removeAction(action);
            action->deleteLater();
        }
        m_choices.clear();
        for (const Choice &choice : choices) {
            auto *action = new QAction(literalMenuText(choice.text), m_menu);
            action->setData(choice.key);
            action->setCheckable(true);
            m_menu->insertAction(m_separator, action);
            connect(action, &QAction::triggered, this, [this, key = choice.key] {
                choose(key);
                // Choosing the chosen item again changes nothing in the draft, but the menu
                // took its check away.
                refresh();
            });
            m_choices.push_back(action);
        }
    }
    for (std::size_t i = 0; i < choices.size(); ++i) {
        m_choices[i]->setChecked(choices[i].isChecked);
    }
    m_separator->setVisible(offersClear);
    m_clear->setVisible(offersClear);
}

} // namespace kestrik::views
