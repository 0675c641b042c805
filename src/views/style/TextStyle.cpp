#include "views/style/TextStyle.h"

#include <QApplication>
#include <QWidget>

namespace kestrik::views {

namespace {
// Sizes relative to a body size of 13, the proportions the layouts were designed with.
qreal relativeSize(TextStyle style)
{
    switch (style) {
    case TextStyle::title: return 22.0 / 13.0;
    case TextStyle::title2: return 17.0 / 13.0;
    case TextStyle::title3: return 15.0 / 13.0;
    case TextStyle::headline: return 1.0;
    case TextStyle::body: return 1.0;
    case TextStyle::callout: return 12.0 / 13.0;
    case TextStyle::subheadline: return 11.0 / 13.0;
    case TextStyle::footnote: return 10.0 / 13.0;
    case TextStyle::caption: return 10.0 / 13.0;
    case TextStyle::caption2: return 10.0 / 13.0;
    }
    return 1.0;
}
} // namespace

QFont textFont(TextStyle style, std::optional<QFont::Weight> weight)
{
    QFont font = QApplication::font();
    const qreal base = font.pointSizeF() > 0 ? font.pointSizeF() : 10.0;
    // Below about 7 points the desktop's fonts stop being legible at 96 dpi.
    font.setPointSizeF(std::max(7.0, base * relativeSize(style)));
    if (weight) {
        font.setWeight(*weight);
    } else if (style == TextStyle::headline) {
        font.setWeight(QFont::DemiBold);
    }
    return font;
}

void applyTextStyle(QWidget *widget, TextStyle style, std::optional<QFont::Weight> weight)
{
    widget->setFont(textFont(style, weight));
}

} // namespace kestrik::views
