#pragma once

#include <QColor>
#include <QString>

#include <optional>

namespace kestrik {

// What a chip of the composer's field row shows: a symbol, a short caption and whether
// its field holds a value. The template menu wears the same face.
struct ChipFace
{
    QString icon{}; // symbol name of the leading icon
    QString text{};
    std::optional<QColor> tint{}; // colour of an active chip; none means the accent colour
    bool isActive = false;

    bool operator==(const ChipFace &) const = default;
};

// The colours a chip is drawn in, from the desktop's accent and primary (text) colours.
struct ChipColors
{
    QColor foreground; // icon and caption
    QColor fill;       // inside the capsule
    QColor border;     // the capsule's edge

    bool operator==(const ChipColors &) const = default;
};

// An active chip is drawn in its tint, else the accent, on a wash of that colour; an
// inactive one in the primary colour on a faint wash of it, whatever its tint. Every chip
// has the same faint edge.
ChipColors chipColors(bool isActive, const std::optional<QColor> &tint, const QColor &accent, const QColor &primary);

} // namespace kestrik
