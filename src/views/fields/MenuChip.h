#pragma once

#include "features/capture/fieldrows/ChipMenuItem.h"
#include "views/fields/FieldChip.h"

#include <QVariant>

#include <vector>

class QAction;
class QMenu;

namespace kestrik::views {

// A chip whose button opens a menu of choices: one checkable item per choice, then, only
// while the field holds a value, a separator and an item that empties it. Every choice
// lands in the draft at once; the chip then shows the draft again.
class MenuChip : public FieldChip
{
    Q_OBJECT
public:
    // The menu's items, separator included; hidden items are left out.
    [[nodiscard]] QList<QAction *> visibleActions() const;

protected:
    MenuChip(const QString &clearText, QWidget *parent);

    struct Choice
    {
        QVariant key;
        QString text;
        bool isChecked = false;
    };

    template<class Key>
    static std::vector<Choice> choicesOf(const std::vector<ChipMenuItem<Key>> &items)
    {
        std::vector<Choice> choices;
        for (const auto &item : items) {
            choices.push_back({QVariant::fromValue(item.key), item.text, item.isChecked});
        }
        return choices;
    }

    // Shows `choices` in the menu, and the clearing item when `offersClear`. Items are made
    // anew only when the choices themselves change; otherwise only their checks follow.
    void showChoices(const std::vector<Choice> &choices, bool offersClear);

    // The person chose the item of `key`, or the clearing item.
    virtual void choose(const QVariant &key) = 0;
    virtual void clearChoice() = 0;
    // Shows the draft and the list again.
    virtual void refresh() = 0;

private:
    QMenu *m_menu;
    std::vector<QAction *> m_choices;
    QAction *m_separator;
    QAction *m_clear;
};

} // namespace kestrik::views
