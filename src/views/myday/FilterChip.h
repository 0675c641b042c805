#pragma once

#include <QString>
#include <QToolButton>

#include <functional>

class QMenu;

namespace kestrik::views {

// One filter of the Tasks tab as a capsule holding a symbol and the current choice; a
// press opens its menu, which is filled afresh each time it opens. The chip's title is the
// only mark of the choice: the menu's items carry none.
class FilterChip : public QToolButton
{
    Q_OBJECT
public:
    // `fill` receives the emptied menu each time it is about to open. `accessibleLabel`
    // names the filter for assistive technology ("Status"); the title is read as its value.
    FilterChip(QString symbol, QString accessibleLabel, std::function<void(QMenu *)> fill,
               QWidget *parent = nullptr);

    void setTitle(const QString &title);
    [[nodiscard]] const QString &title() const { return m_title; }
    [[nodiscard]] QMenu *chipMenu() const { return m_menu; }
    // The title as drawn: elided to the chip's widest.
    [[nodiscard]] QString shownTitle() const;

    // The widest title, beyond which it is elided.
    static constexpr int maxTitleWidth = 110;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    QString m_symbol;
    QString m_title;
    QMenu *m_menu;
};

} // namespace kestrik::views
