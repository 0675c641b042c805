#pragma once

#include "features/capture/fieldrows/ChipFace.h"

#include <QColor>
#include <QString>
#include <QWidget>

#include <optional>

class QPainter;

namespace kestrik::views {

// A chip-shaped label: a symbol and a short caption in a capsule. The field chips and the
// composer's template menu wear it. An active chip (a field that holds a value) is drawn in
// its tint, or the accent, on a wash of the same colour; an inactive one in the text colour
// on a faint wash. A caption too long for the widest chip ends in "…".
class ChipLabel : public QWidget
{
    Q_OBJECT
public:
    explicit ChipLabel(ChipFace face, QWidget *parent = nullptr);
    ChipLabel(QString icon, QString text, std::optional<QColor> tint, bool isActive, QWidget *parent = nullptr);

    [[nodiscard]] const ChipFace &face() const { return m_face; }
    [[nodiscard]] const QString &icon() const { return m_face.icon; }
    [[nodiscard]] const QString &text() const { return m_face.text; }
    [[nodiscard]] bool isActive() const { return m_face.isActive; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

    // The widest a chip grows: as wide as the overflow popover's flow, the narrowest place
    // chips stand in.
    static constexpr int maximumWidth = 256;

    // The size of a capsule around `face`, and its drawing into `box` with the colours of
    // `palette`. Shared with the chips that are buttons.
    static QSize faceSize(const ChipFace &face);
    // Whether the caption of `face` is cut short in its capsule.
    static bool isElided(const ChipFace &face);
    static void paintFace(QPainter &painter, const QRectF &box, const ChipFace &face, const QPalette &palette,
                          qreal devicePixelRatio);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    ChipFace m_face;
};

} // namespace kestrik::views
