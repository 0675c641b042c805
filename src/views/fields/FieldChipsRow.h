#pragma once

#include "features/capture/fieldrows/ComposerFieldItem.h"
#include "support/WallClock.h"
#include "views/fields/FieldChipFactory.h"

#include <QPointer>
#include <QWidget>

#include <map>
#include <vector>

namespace kestrik {
class AppState;
class ListContext;
} // namespace kestrik

namespace kestrik::views {

class FlowLayout;
class MoreFieldsChip;

// The chips under the composer's editors, one per field the task can carry: the built-in
// fields made visible in the settings and, when `showCustomFields`, the list's editable
// custom fields that are not hidden. Up to five chips stand in the row; more wait behind a
// "More +N" chip. Each chip edits the central state's draft directly.
//
// The row follows the settings and the list's fields as they change. A chip whose item
// stays keeps its state (an open popover, a half-typed tag) across such a change.
class FieldChipsRow : public QWidget
{
    Q_OBJECT
public:
    FieldChipsRow(AppState &app, ListContext &context, bool showCustomFields, QWidget *parent = nullptr);
    FieldChipsRow(AppState &app, ListContext &context, bool showCustomFields, WallClock clock,
                  QWidget *parent = nullptr);

    // The items the row shows, in order, the overflow included.
    [[nodiscard]] const std::vector<ComposerFieldItem> &items() const { return m_items; }
    // The chips standing in the row, in order, the overflow chip last.
    [[nodiscard]] QList<QWidget *> chips() const;
    // Their captions, in order.
    [[nodiscard]] QStringList chipTexts() const;
    // The chip of the item with `itemID` when it stands in the row, else null.
    [[nodiscard]] QWidget *chip(const QString &itemID) const;
    // Null while every item fits in the row.
    [[nodiscard]] MoreFieldsChip *moreChip() const { return m_more; }

    // Puts the chips in the keyboard order right after `previous`, in row order, now and
    // whenever the row changes. Chips made later would otherwise come last in the window.
    void placeInTabOrderAfter(QWidget *previous);

private:
    void rebuild();
    void orderChips();

    FieldChipEnvironment m_environment;
    bool m_showCustomFields;
    FlowLayout *m_flow;
    std::vector<ComposerFieldItem> m_items;
    // The row's chips by item id.
    std::map<QString, QWidget *> m_chips;
    MoreFieldsChip *m_more = nullptr;
    QPointer<QWidget> m_tabPredecessor;
    bool m_built = false;
};

} // namespace kestrik::views
