#include "views/fields/ChipLabel.h"

#include "views/style/PopoverColors.h"
#include "views/style/SymbolIcon.h"
#include "views/style/TextStyle.h"

#include <QPainter>
#include <QPainterPath>

namespace kestrik::views {

namespace {
constexpr int horizontalPadding = 8;
constexpr int verticalPadding = 3;
constexpr int gap = 4;
} // namespace

ChipLabel::ChipLabel(QString icon, QString text, std::optional<QColor> tint, bool isActive, QWidget *parent)
    : QWidget(parent)
    , m_icon(std::move(icon))
    , m_text(std::move(text))
    , m_tint(std::move(tint))
    , m_isActive(isActive)
{
    setFont(textFont(TextStyle::caption));
    setAccessibleName(m_text);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QSize ChipLabel::sizeHint() const
{
    const QFontMetrics metrics(font());
    const int glyph = metrics.height();
    const int iconWidth = SymbolIcon::isKnown(m_icon) ? glyph + gap : 0;
    return {2 * horizontalPadding + iconWidth + metrics.horizontalAdvance(m_text), glyph + 2 * verticalPadding};
}

QColor ChipLabel::ink() const
{
    if (!m_isActive) {
        return PopoverColors::secondary(palette());
    }
    return m_tint.value_or(PopoverColors::accent(palette()));
}

void ChipLabel::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor color = ink();
    QColor wash = m_isActive ? color : palette().color(QPalette::WindowText);
    wash.setAlphaF(m_isActive ? 0.14 : 0.06);
    QPainterPath capsule;
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    capsule.addRoundedRect(box, box.height() / 2, box.height() / 2);
    painter.fillPath(capsule, wash);

    const QFontMetrics metrics(font());
    int x = horizontalPadding;
    if (SymbolIcon::isKnown(m_icon)) {
        const int glyph = metrics.height() - 2;
        painter.drawPixmap(QPoint(x, (height() - glyph) / 2),
                           SymbolIcon::pixmap(m_icon, glyph, color, devicePixelRatioF()));
        x += glyph + 2 + gap;
    }
    painter.setPen(m_isActive ? color : palette().color(QPalette::WindowText));
    painter.drawText(QRect(x, 0, width() - x, height()), Qt::AlignLeft | Qt::AlignVCenter, m_text);
}

} // namespace kestrik::views
