#pragma once

#include <QHash>
#include <QPixmap>
#include <QStyledItemDelegate>

namespace kestrik::views {

// Paints one row of the location picker: the list's name over its path, a check mark on
// the selected list and, at the right end, the quick-link star; with a light accent wash
// behind the selected row. A click on the star toggles the quick link and leaves the
// selection alone; a click anywhere else in the row chooses the list. Reads everything from
// LocationRowsModel's roles.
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

Q_SIGNALS:
    void rowClicked(const QModelIndex &index);
    void starClicked(const QModelIndex &index);

private:
    [[nodiscard]] QPixmap symbol(const QString &name, int size, const QColor &color, qreal ratio,
                                 qreal strokeWidth) const;

    // Symbols are drawn from SVG; the few variants a list shows are kept once drawn.
    mutable QHash<QString, QPixmap> m_symbols;
};

} // namespace kestrik::views
