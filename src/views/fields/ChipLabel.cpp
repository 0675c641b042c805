/*
 * Measures and paints a capsule with an optional symbol and a one-line caption. The static
 * functions take the face as an argument, so other widgets can draw the same capsule; the label
 * itself passes its m_face. naturalWidth underlies both faceSize and isElided, and paintFace lays
 * out with the same paddings and gap, so these must change together.
 */
#include "views/fields/ChipLabel.h"

#include "views/style/PopoverColors.h"
#include "views/style/SymbolIcon.h"
#include "views/style/TextStyle.h"

#include <QPainter>
#include <QPainterPath>
#include <QtMath>

#include <cmath>

namespace kestrik::views {

namespace {

constexpr int horizontalPadding = 9;
constexpr int verticalPadding = 4;
constexpr int gap = 4;

// The symbol is set at the caption size, the caption at the callout size.
int iconSize()
{
    return QFontMetrics(textFont(TextStyle::caption)).ascent();
}

// The width of the capsule around the whole caption of `face`; rounded up, so that the
// caption is not taken for one too long to fit.
int naturalWidth(const ChipFace &face)
{
    // An unknown symbol takes neither width nor gap, matching the test in paintFace.
    const int icon = SymbolIcon::isKnown(face.icon) ? iconSize() + gap : 0;
    // With a 10 pixel symbol and a caption of 57.3, this is 18 + 14 + 58 = 90; paintFace then
    // leaves the caption 58, enough to avoid an ellipsis.
    return 2 * horizontalPadding + icon
         + qCeil(QFontMetricsF(textFont(TextStyle::callout)).horizontalAdvance(face.text));
}

} // namespace

ChipLabel::ChipLabel(ChipFace face, QWidget *parent)
    : QWidget(parent)
    , m_face(std::move(face))
{
    setFont(textFont(TextStyle::callout));
    setAccessibleName(m_face.text);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

ChipLabel::ChipLabel(QString icon, QString text, std::optional<QColor> tint, bool isActive, QWidget *parent)
    : ChipLabel(ChipFace{std::move(icon), std::move(text), std::move(tint), isActive}, parent)
{
}

QSize ChipLabel::sizeHint() const
{
    return faceSize(m_face);
}

QSize ChipLabel::faceSize(const ChipFace &face)
{
    const QFontMetrics metrics(textFont(TextStyle::callout));
    return {std::min(naturalWidth(face), maximumWidth), std::max(metrics.height(), iconSize()) + 2 * verticalPadding};
}

bool ChipLabel::isElided(const ChipFace &face)
{
    // A width of exactly 256 still fits; from 257 on the caption is cut.
    return naturalWidth(face) > maximumWidth;
}

void ChipLabel::paintFace(QPainter &painter, const QRectF &box, const ChipFace &face, const QPalette &palette,
                          qreal devicePixelRatio)
{
    const ChipColors colors = chipColors(face.isActive, face.tint, PopoverColors::accent(palette),
                                         palette.color(QPalette::Active, QPalette::WindowText));
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    // The edge is stroked inside the capsule.
    const QRectF capsule = box.adjusted(0.5, 0.5, -0.5, -0.5);
    QPainterPath shape;
    // A radius of half the height makes the ends semicircles.
    shape.addRoundedRect(capsule, capsule.height() / 2, capsule.height() / 2);
    painter.fillPath(shape, colors.fill);
    painter.setPen(QPen(colors.border, 1));
    painter.drawPath(shape);

    qreal x = box.left() + horizontalPadding;
    if (SymbolIcon::isKnown(face.icon)) {
        const int glyph = iconSize();
        // Rounded to whole units: a symbol of 9 in a box of 24 sits 8 down, not 7.5, which could
        // blur it.
        const QPointF at(x, box.top() + std::round((box.height() - glyph) / 2));
        painter.drawPixmap(at, SymbolIcon::pixmap(face.icon, glyph, colors.foreground, devicePixelRatio));
        x += glyph + gap;
    }
    const QFont font = textFont(TextStyle::callout);
    painter.setFont(font);
    painter.setPen(colors.foreground);
    // What remains after the symbol and the right padding: 224 in a box of 256 with a 10 pixel
    // symbol.
    const QRectF caption(x, box.top(), box.right() - horizontalPadding - x, box.height());
    painter.drawText(caption, Qt::AlignLeft | Qt::AlignVCenter,
                     QFontMetricsF(font).elidedText(face.text, Qt::ElideRight, caption.width()));
    painter.restore();
}

void ChipLabel::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    paintFace(painter, rect(), m_face, palette(), devicePixelRatioF());
}

} // namespace kestrik::views
