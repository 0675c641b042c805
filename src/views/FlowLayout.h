#pragma once

#include <QLayout>
#include <QList>

namespace kestrik::views {

// Lays its widgets out left to right at their size hints and wraps them onto new rows like
// words in a paragraph; each widget is centred vertically in its row. Its height follows
// the width it is given. The field chips use it with a spacing of 6.
class FlowLayout : public QLayout
{
    Q_OBJECT

public:
    explicit FlowLayout(QWidget *parent = nullptr, int spacing = 6);
    ~FlowLayout() override;

    void addItem(QLayoutItem *item) override;
    int count() const override;
    QLayoutItem *itemAt(int index) const override;
    QLayoutItem *takeAt(int index) override;

    int spacing() const override;
    void setSpacing(int spacing) override;

    Qt::Orientations expandingDirections() const override;
    bool hasHeightForWidth() const override;
    int heightForWidth(int width) const override;
    // All widgets in one row.
    QSize sizeHint() const override;
    // The widest and the tallest widget: a row never shrinks a widget below its hint.
    QSize minimumSize() const override;
    void setGeometry(const QRect &rect) override;

private:
    QList<QLayoutItem *> visibleItems() const;

    QList<QLayoutItem *> m_items;
    int m_spacing;
};

} // namespace kestrik::views
