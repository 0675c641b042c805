#pragma once

#include <QFont>

#include <optional>

class QWidget;

namespace kestrik::views {

// The text styles the popover's layouts are written in. Each is a fixed ratio of the
// desktop's own body font, so the whole popover follows the user's font size.
enum class TextStyle {
    title,
    title2,
    title3,
    headline,
    body,
    callout,
    subheadline,
    footnote,
    caption,
    caption2,
};

// The application font resized for `style`. `weight` overrides the style's own weight
// (only the headline is heavier than regular by default).
QFont textFont(TextStyle style, std::optional<QFont::Weight> weight = std::nullopt);

// Sets `widget`'s font to textFont(style, weight).
void applyTextStyle(QWidget *widget, TextStyle style, std::optional<QFont::Weight> weight = std::nullopt);

} // namespace kestrik::views
