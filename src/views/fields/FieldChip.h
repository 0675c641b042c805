#pragma once

#include "features/capture/fieldrows/ChipFace.h"

#include <QToolButton>

namespace kestrik::views {

// A chip of the field row as a button: the chip face drawn as the whole button, which is
// its hit area, with a ring while it has the keyboard focus. Menu chips hang their menu
// on it; popover chips open their popover when it is pressed.
//
// Assistive technology reads the chip's label ("Status") as its name and the field's
// value as its description: Qt gives buttons no value of their own. A caption too long for
// the chip is elided on its face and shown whole in its tool tip.
class FieldChip : public QToolButton
{
    Q_OBJECT
public:
    explicit FieldChip(QWidget *parent = nullptr);

    [[nodiscard]] const ChipFace &face() const { return m_face; }
    void setFace(const ChipFace &face);
    void setAccessibility(const QString &label, const QString &value);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    ChipFace m_face;
};

} // namespace kestrik::views
