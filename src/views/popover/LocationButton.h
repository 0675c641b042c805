#pragma once

#include <QAbstractButton>

namespace kestrik::views {

// The header's location selector: a building symbol, the location's name cut in the
// middle when too long, and a chevron at the far end. The whole width is clickable.
class LocationButton : public QAbstractButton
{
    Q_OBJECT
public:
    explicit LocationButton(QWidget *parent = nullptr);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    bool hitButton(const QPoint &pos) const override { return rect().contains(pos); }
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
};

} // namespace kestrik::views
