#include "views/StatusItemIcon.h"

#include <gtest/gtest.h>

using namespace kestrik::views;

namespace {
int inkPixels(const QImage &image, QRect area)
{
    int count = 0;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x) {
            count += qAlpha(image.pixel(x, y)) > 128 ? 1 : 0;
        }
    }
    return count;
}
} // namespace

TEST(StatusItemIcon, DrawsTheGlyphAndPaintsTheBadgeIntoTheCorner)
{
    const QImage plain = StatusItemIcon::render(36, true, {});
    const QImage badged = StatusItemIcon::render(36, true, QStringLiteral(" 3"));
    const QRect apex(16, 7, 4, 4);     // the chevron's tip, near the top centre
    const QRect bar(10, 26, 16, 4);    // the bar along the bottom
    const QRect corner(28, 28, 8, 8);  // where the badge sits
    EXPECT_GT(inkPixels(plain, apex), 0);
    EXPECT_GT(inkPixels(plain, bar), 0);
    EXPECT_EQ(inkPixels(plain, QRect(0, 0, 4, 4)), 0);
    EXPECT_GT(inkPixels(badged, corner), inkPixels(plain, corner));
    EXPECT_NE(StatusItemIcon::render(18, true, {}).pixel(9, 4), StatusItemIcon::render(18, false, {}).pixel(9, 4))
        << "light and dark panels get different ink";
}
