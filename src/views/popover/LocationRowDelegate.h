#pragma once

#include <QHash>
#include <QPersistentModelIndex>
#include <QPixmap>
#include <QStyledItemDelegate>

namespace kestrik::views {

// Paints one row of the location picker: the list's name over its path, a check mark on
// the selected list and, at the right end, the quick-link star; with a light accent wash
// behind the selected row, and a ring around the row the keyboard is on, so that Return
// chooses a list the user can see. A click on the star toggles the quick link and leaves
// the selection alone; a click anywhere else in the row chooses the list. Reads everything
// from LocationRowsModel's roles.
class LocationRowDelegate : public QStyledItemDelegate
{
    Q_OBJECT
public:
    explicit LocationRowDelegate(QObject *parent = nullptr);

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    bool editorEvent(QEvent *event, QAbstractItemModel *model, const QStyleOptionViewItem &option,
                     const QModelIndex &index) override;
    bool helpEvent(QHelpEvent *event, QAbstractItemView *view, const QStyleOptionViewItem &option,
                   const QModelIndex &index) override;

    // Where the star of a row drawn in `rowRect` (its cell less the gap below it) is drawn
    // and where it takes clicks.
    [[nodiscard]] static QRect starRect(const QRect &rowRect);
    [[nodiscard]] static QRect starHitRect(const QRect &rowRect);
    // The same for a row's whole cell in the list.
    [[nodiscard]] static QRect starRectInCell(const QRect &cell);

    // The row the keyboard is on (the list's current row while the list or the row's star
    // has the focus); none while the keyboard is elsewhere.
    void setKeyboardRow(const QPersistentModelIndex &index) { m_keyboardRow = index; }
    [[nodiscard]] const QPersistentModelIndex &keyboardRow() const { return m_keyboardRow; }

Q_SIGNALS:
    void rowClicked(const QModelIndex &index);
    void starClicked(const QModelIndex &index);

private:
    [[nodiscard]] QPixmap symbol(const QString &name, int size, const QColor &color, qreal ratio,
                                 qreal strokeWidth) const;

    // Symbols are drawn from SVG; the few variants a list shows are kept once drawn.
    mutable QHash<QString, QPixmap> m_symbols;
    QPersistentModelIndex m_keyboardRow;
};

} // namespace kestrik::views
