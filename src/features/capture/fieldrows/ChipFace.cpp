/*
 * Works out a chip's three colours by giving one base colour different opacities.
 */
#include "features/capture/fieldrows/ChipFace.h"

namespace kestrik {

namespace {

QColor withOpacity(QColor color, float opacity)
{
    // Replaces the alpha instead of scaling it, so a half-transparent tint also ends up at exactly
    // 0.14 in the fill.
    color.setAlphaF(opacity);
    return color;
}

} // namespace

ChipColors chipColors(bool isActive, const std::optional<QColor> &tint, const QColor &accent, const QColor &primary)
{
    const QColor foreground = isActive ? tint.value_or(accent) : primary;
    return ChipColors{foreground, isActive ? withOpacity(foreground, 0.14f) : withOpacity(primary, 0.05f),
                      withOpacity(primary, 0.12f)};
}

} // namespace kestrik
